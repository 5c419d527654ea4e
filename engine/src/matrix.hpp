#pragma once
// A 4x4 matrix of 32-bit floats, stored in the order OpenGL receives it untransposed: element
// 4c + r is row r, column c. a * b applies a first, then b, so a world matrix is local * parent.

#include <array>

namespace engine {

struct Matrix {
    std::array<float, 16> elements{};

    static Matrix identity();
    static Matrix translation(float x, float y, float z);
    // Angles in radians; positive turns counter-clockwise about the axis.
    static Matrix rotation_x(float angle);
    static Matrix rotation_y(float angle);
    static Matrix rotation_z(float angle);
    static Matrix scale(float x, float y, float z);
    // Perspective with the field of view in degrees; [11] holds the depth term and [14] is -1.
    static Matrix projection(float fov_degrees, float aspect, float near, float far);

    const float* as_ptr() const { return elements.data(); }

    friend bool operator==(const Matrix&, const Matrix&) = default;
};

// Each element is summed in 32-bit floats, terms k = 0..3 left to right, never fused.
Matrix operator*(const Matrix& a, const Matrix& b);

} // namespace engine
