/*
 * Builds the basic transform matrices and multiplies them in a fixed order, so that results repeat
 * bit for bit. Every builder except translation starts from the zero matrix and sets only the
 * elements it needs. Translation starts from identity and fills elements 12 to 14.
 */
#include "matrix.hpp"

#include <cmath>

namespace engine {

Matrix Matrix::identity() {
    Matrix m;
    m.elements[0] = 1.0F;
    m.elements[5] = 1.0F;
    m.elements[10] = 1.0F;
    m.elements[15] = 1.0F;
    return m;
}

Matrix Matrix::translation(float x, float y, float z) {
    Matrix m = identity();
    // Elements 12 to 14 are column 3, rows 0 to 2.
    m.elements[12] = x;
    m.elements[13] = y;
    m.elements[14] = z;
    return m;
}

Matrix Matrix::rotation_x(float angle) {
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    Matrix m;
    m.elements[0] = 1.0F;
    // For an angle of pi/2, c is about 0 and s is 1, so element 6 becomes 1 and element 9 becomes
    // -1.
    m.elements[5] = c;
    m.elements[6] = s;
    m.elements[9] = -s;
    m.elements[10] = c;
    m.elements[15] = 1.0F;
    return m;
}

Matrix Matrix::rotation_y(float angle) {
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    Matrix m;
    m.elements[0] = c;
    m.elements[2] = -s;
    m.elements[5] = 1.0F;
    m.elements[8] = s;
    m.elements[10] = c;
    m.elements[15] = 1.0F;
    return m;
}

Matrix Matrix::rotation_z(float angle) {
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    Matrix m;
    m.elements[0] = c;
    m.elements[1] = s;
    m.elements[4] = -s;
    m.elements[5] = c;
    m.elements[10] = 1.0F;
    m.elements[15] = 1.0F;
    return m;
}

Matrix Matrix::scale(float x, float y, float z) {
    Matrix m;
    m.elements[0] = x;
    m.elements[5] = y;
    m.elements[10] = z;
    m.elements[15] = 1.0F;
    return m;
}

Matrix Matrix::projection(float fov_degrees, float aspect, float near, float far) {
    // pi / 180 rounded to a 32-bit float.
    constexpr float radians_per_degree = 0.017453292F;
    // For 90 degrees, half is about pi/4 and t about 1; with aspect 2, element 0 comes out about
    // 0.5 and element 5 about 1.
    const float half = (fov_degrees * radians_per_degree) * 0.5F;
    const float t = std::tan(half);
    Matrix m;
    // near cancels only in exact arithmetic; the float divisions are computed as written, so the
    // rounding can differ from 1/(t*aspect).
    m.elements[0] = near / ((t * near) * aspect);
    m.elements[5] = near / (t * near);
    // With near 1 and far 3, element 10 is -4/2 = -2 and element 11 is -6/2 = -3; element 15 stays
    // 0.
    m.elements[10] = -(near + far) / (far - near);
    m.elements[11] = ((near * -2.0F) * far) / (far - near);
    m.elements[14] = -1.0F;
    return m;
}

// Every element must come out bit for bit the same on every build: the build compiles with
// -ffp-contract=off, so the products are rounded before they are added, never fused.
Matrix operator*(const Matrix& a, const Matrix& b) {
    const auto& x = a.elements;
    const auto& y = b.elements;
    Matrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Element 4i+j combines a's elements 4i to 4i+3 with b's elements j, 4+j, 8+j and
            // 12+j. Each partial sum is stored in a float before the next term is added.
            float sum = x[4 * i + 0] * y[j];
            sum = sum + x[4 * i + 1] * y[4 + j];
            sum = sum + x[4 * i + 2] * y[8 + j];
            sum = sum + x[4 * i + 3] * y[12 + j];
            r.elements[4 * i + j] = sum;
        }
    }
    return r;
}

} // namespace engine
