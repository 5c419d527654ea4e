#version 410 core
// G-buffer pass: puts a submitted cube into view space for the shading that follows. The
// projection arrives transposed against the usual column-vector layout (its depth term in element
// 11, -1 in element 14), so it is applied from the right: v * Proj is transpose(Proj) * v.

layout(location = 0) in vec3 position; // unit cube, corners at +-0.5
layout(location = 1) in vec3 normal;   // exactly -1, 0 or 1 per component

uniform mat4 Proj;
uniform mat4 View;
uniform mat4 World;

out vec3 viewPosition;
out vec3 viewNormal;
out vec3 localPosition;
out vec3 localNormal;
flat out vec3 cubeCentre; // in view space; picks the cube's look

void main() {
    mat4 modelView = View * World;
    vec4 viewPos = modelView * vec4(position, 1.0);
    viewPosition = viewPos.xyz;
    // Normals go through the cofactor matrix, the inverse transpose without its division by the
    // determinant: scaled cubes keep normals square to their faces, and a cube squashed flat (a
    // determinant of 0, which has no inverse) still has normals for the faces it has left. The
    // determinant's sign keeps mirrored cubes lit as the inverse transpose lights them.
    mat3 m = mat3(modelView);
    mat3 cofactor = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
    float handedness = dot(m[0], cofactor[0]) < 0.0 ? -1.0 : 1.0;
    viewNormal = cofactor * normal * handedness;
    localPosition = position;
    localNormal = normal;
    cubeCentre = modelView[3].xyz;
    gl_Position = viewPos * Proj;
}
