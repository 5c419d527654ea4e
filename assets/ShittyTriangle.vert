#version 410 core
// The test triangle: positions are clip coordinates, colours are per corner.

layout(location = 0) in vec2 position;
layout(location = 1) in vec3 color;

out vec3 vertexColor;

void main() {
    vertexColor = color;
    gl_Position = vec4(position, 0.0, 1.0);
}
