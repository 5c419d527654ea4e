/*
 * Checks that engine::Matrix stores element 4c + r at row r, column c, that its constructors fill
 * the documented terms, that a * b applies a to a point before b, and that its product rounds like
 * plain float code. The product is checked for summation order and for separate rounding of each
 * multiplication, with no fused multiply-add. The projection is checked for its terms and for
 * doing no input checks. The helpers apply a matrix to a column vector with the same element
 * reading, so every expectation is stated as where a point ends up.
 */
#include "matrix.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace {

using engine::Matrix;

// A float pi makes cos(pi / 2) a small nonzero residue rather than 0, which is why results are
// compared with a tolerance or built from std::cos(pi / 2).
constexpr float pi = std::numbers::pi_v<float>;

using Vector = std::array<float, 4>;

// v' = M v, reading element 4c + r as row r, column c, as OpenGL does.
Vector apply(const Matrix& m, const Vector& v) {
    // Value-initialized to zeros so the += below accumulates from 0.
    Vector result{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Elements 12 to 14 (c = 3, r = 0 to 2) multiply v[3], so a point with w = 1 picks up
            // a translation and a direction with w = 0 does not.
            result[r] += m.elements[4 * c + r] * v[c];
        }
    }
    return result;
}

void expect_near(const Vector& actual, const Vector& expected) {
    for (std::size_t i = 0; i < 4; ++i) {
        // The absolute tolerance suits the unit-sized components used here and absorbs the float
        // residue of pi / 2 rotations.
        EXPECT_NEAR(actual[i], expected[i], 1e-6F) << "component " << i;
    }
}

Matrix from(const std::array<float, 16>& elements) {
    return Matrix{elements};
}

// A matrix with no zero and no repeated element, so a misplaced term shows.
const Matrix arbitrary = from({0.5F, -1.25F, 2.0F, 3.5F, -0.75F, 4.0F, 1.5F, -2.25F, 6.0F, 0.125F,
                               -3.0F, 1.75F, 2.5F, -5.0F, 0.25F, 1.0F});

// Each expected array is listed in element order; for example, rotation_x puts s at element 6,
// which is row 2, column 1.
TEST(MatrixTest, ConstructorsPlaceTheirTermsInOpenGlOrder) {
    const float c = std::cos(0.5F);
    const float s = std::sin(0.5F);
    struct Case {
        std::string name;
        Matrix actual;
        std::array<float, 16> expected;
    };
    const Case cases[] = {
        {"identity", Matrix::identity(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"translation",
         Matrix::translation(2, 3, 4),
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1}},
        {"scale", Matrix::scale(2, 3, 4), {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
        {"rotation_x", Matrix::rotation_x(0.5F), {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}},
        {"rotation_y", Matrix::rotation_y(0.5F), {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}},
        {"rotation_z", Matrix::rotation_z(0.5F), {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const Case& test : cases) {
        // Exact equality means each constructor must give the same floats as std::cos and std::sin
        // of 0.5F computed here.
        EXPECT_EQ(test.actual, from(test.expected)) << test.name;
    }
}

// Each quarter turn about an axis must carry the next axis in x, y, z order onto the one after,
// with w left at 1.
TEST(MatrixTest, RotationsTurnCounterClockwiseAboutTheirAxis) {
    struct Case {
        std::string name;
        Matrix rotation;
        Vector from;
        Vector to;
    };
    const Case cases[] = {
        {"x turns y to z", Matrix::rotation_x(pi / 2), {0, 1, 0, 1}, {0, 0, 1, 1}},
        {"y turns z to x", Matrix::rotation_y(pi / 2), {0, 0, 1, 1}, {1, 0, 0, 1}},
        {"z turns x to y", Matrix::rotation_z(pi / 2), {1, 0, 0, 1}, {0, 1, 0, 1}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        expect_near(apply(test.rotation, test.from), test.to);
    }
}

TEST(MatrixTest, RotationsByZeroAreTheIdentity) {
    EXPECT_EQ(Matrix::rotation_x(0), Matrix::identity());
    EXPECT_EQ(Matrix::rotation_y(0), Matrix::identity());
    EXPECT_EQ(Matrix::rotation_z(0), Matrix::identity());
}

// Because arbitrary has no zeros and no repeats, any index swapped inside the product would change
// some element.
TEST(MatrixTest, IdentityIsNeutralOnBothSides) {
    EXPECT_EQ(Matrix::identity() * arbitrary, arbitrary);
    EXPECT_EQ(arbitrary * Matrix::identity(), arbitrary);
}

// Traces: scale * translation sends the origin to itself and then to (1, 1, 1); translation *
// scale sends it to (1, 1, 1) and then to (2, 3, 4). After the loop, (1, 0, 0) is turned to (0, 1,
// 0) and then moved to (1, 1, 0).
TEST(MatrixTest, ProductAppliesTheLeftOperandFirst) {
    struct Case {
        std::string name;
        Matrix product;
        Vector origin_goes_to;
    };
    const Case cases[] = {
        {"translations add",
         Matrix::translation(1, 2, 3) * Matrix::translation(4, 5, 6),
         {5, 7, 9, 1}},
        {"translate, then rotate",
         Matrix::translation(1, 0, 0) * Matrix::rotation_z(pi / 2),
         {std::cos(pi / 2), 1, 0, 1}},
        {"scale, then translate: translation unscaled",
         Matrix::scale(2, 3, 4) * Matrix::translation(1, 1, 1),
         {1, 1, 1, 1}},
        {"translate, then scale: translation scaled",
         Matrix::translation(1, 1, 1) * Matrix::scale(2, 3, 4),
         {2, 3, 4, 1}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Elements 12 to 15 are the last column, which is exactly what apply returns for the
        // origin (0, 0, 0, 1), so both checks must agree.
        expect_near({test.product.elements[12], test.product.elements[13],
                     test.product.elements[14], test.product.elements[15]},
                    test.origin_goes_to);
        expect_near(apply(test.product, {0, 0, 0, 1}), test.origin_goes_to);
    }
    // The first operand's rotation turns the point before the second moves it.
    expect_near(apply(Matrix::rotation_z(pi / 2) * Matrix::translation(1, 0, 0), {1, 0, 0, 1}),
                {1, 1, 0, 1});
}

TEST(MatrixTest, ProductLeavesItsOperandsUnchanged) {
    const Matrix a = arbitrary;
    const Matrix b = Matrix::rotation_y(0.3F);
    const Matrix product = a * b;
    EXPECT_EQ(a, arbitrary);
    EXPECT_EQ(b, Matrix::rotation_y(0.3F));
    // rotation_y(0.3F) is not the identity, so a product equal to a would mean b was ignored.
    EXPECT_NE(product, a);
}

TEST(MatrixTest, ProductSumsItsFourTermsLeftToRight) {
    // Against these ones, element 0 of a * ones is the sum of a[0], a[1], a[2] and a[3].
    Matrix ones;
    // Elements 0, 4, 8 and 12 are row 0 of ones. Element 0 of a * ones is then a[0] + a[1] + a[2]
    // + a[3], each multiplied by exactly 1, so only the order of additions affects the result.
    ones.elements[0] = ones.elements[4] = ones.elements[8] = ones.elements[12] = 1.0F;
    struct Case {
        std::string name;
        std::array<float, 4> terms;
        float expected;
    };
    const Case cases[] = {
        // ((1e8 + 1) - 1e8) + 0: the 1 is lost in the first sum.
        {"first sum rounds before the third term", {1e8F, 1.0F, -1e8F, 0.0F}, 0.0F},
        // ((1 + 1e8) - 1e8) + 1: pairwise summation would give 0.
        {"not summed pairwise", {1.0F, 1e8F, -1e8F, 1.0F}, 1.0F},
        // ((-1e8 + 1e8) + 1) + 0: from the back, 1 + 1e8 would lose the 1.
        {"not summed from the back", {-1e8F, 1e8F, 1.0F, 0.0F}, 1.0F},
    };
    for (const Case& test : cases) {
        Matrix a;
        for (std::size_t k = 0; k < 4; ++k) {
            a.elements[k] = test.terms[k];
        }
        // Comparing bit patterns makes the test exact and tells +0 from -0. Float spacing near 1e8
        // is 8, so adding 1 to 1e8 rounds back to 1e8.
        EXPECT_EQ(std::bit_cast<std::uint32_t>((a * ones).elements[0]),
                  std::bit_cast<std::uint32_t>(test.expected))
            << test.name << ": got " << (a * ones).elements[0];
    }
}

TEST(MatrixTest, ProductRoundsEachMultiplicationBeforeAdding) {
    // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24 rounds to 1 + 2^-11; the second product is its exact
    // negative after rounding. Rounded products cancel to 0; a fused multiply-add keeps +-2^-24.
    const float x = 1.0F + 0x1p-12F;
    Matrix a;
    a.elements[0] = x;
    a.elements[1] = -x;
    Matrix b;
    b.elements[0] = x;
    b.elements[4] = x;
    // Element 0 is x * x + (-x) * x, read from a's elements 0 and 1 and b's elements 0 and 4.
    const float result = (a * b).elements[0];
    // With round-to-nearest, the difference of two equal rounded products is +0, so the expected
    // bits are all zero.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(result), 0U) << "got " << result;
}

TEST(MatrixTest, ProjectionHasTheDepthTermInElement11AndMinusOneInElement14) {
    // Field of view 45 degrees, aspect 1, near 1, far 1000: element 0 is 1 / tan(22.5 degrees),
    // about 2.4142137. Element 10 is -(far + near) / (far - near) = -1001 / 999, and element 11 is
    // -2 * far * near / (far - near) = -2000 / 999.
    const Matrix p = Matrix::projection(45, 1, 1, 1000);
    EXPECT_NEAR(p.elements[0], 1.0F / std::tan(22.5F * pi / 180), 1e-5F);
    EXPECT_EQ(p.elements[0], p.elements[5]);
    EXPECT_FLOAT_EQ(p.elements[0], 2.4142137F);
    // Exact equality requires the engine to reach these values with the same float divisions.
    EXPECT_EQ(p.elements[10], -1001.0F / 999.0F);
    EXPECT_EQ(p.elements[11], -2000.0F / 999.0F);
    EXPECT_EQ(p.elements[14], -1.0F);
    // These 11 elements and the 5 checked above cover all 16.
    for (const int zero : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) {
        EXPECT_EQ(p.elements[zero], 0.0F) << "element " << zero;
    }
}

// With 60 degrees the half angle is pi / 6, so element 5 is about 1.732. Near 0.5 and far 50 give
// -50.5 / 49.5 and -2 * 50 * 0.5 / 49.5 = -50 / 49.5.
TEST(MatrixTest, ProjectionDividesTheHorizontalScaleByTheAspect) {
    const Matrix square = Matrix::projection(60, 1, 0.5F, 50);
    const Matrix wide = Matrix::projection(60, 2, 0.5F, 50);
    EXPECT_FLOAT_EQ(wide.elements[0], square.elements[0] / 2);
    EXPECT_EQ(wide.elements[5], square.elements[5]);
    EXPECT_NEAR(square.elements[5], 1.0F / std::tan(pi / 6), 1e-5F);
    EXPECT_FLOAT_EQ(square.elements[10], -50.5F / 49.5F);
    EXPECT_FLOAT_EQ(square.elements[11], -50.0F / 49.5F);
}

TEST(MatrixTest, ProjectionChecksNothing) {
    // An aspect of 0 divides by zero in float, giving an infinity instead of a fatal error.
    const Matrix zero_aspect = Matrix::projection(45, 0, 1, 10);
    EXPECT_TRUE(std::isinf(zero_aspect.elements[0]));
    // near equal to far makes far - near zero, so elements 10 and 11 both become infinite.
    const Matrix flat = Matrix::projection(45, 1, 1, 1);
    EXPECT_TRUE(std::isinf(flat.elements[10]));
    EXPECT_TRUE(std::isinf(flat.elements[11]));
}

} // namespace
