#version 410 core
// Full-screen passes: the quad's corners arrive as clip coordinates (-1..1), drawn as they are.

layout(location = 0) in vec2 position;

out vec2 uv; // 0..1 across the viewport, (0, 0) at the bottom left

void main() {
    uv = position * 0.5 + 0.5;
    gl_Position = vec4(position, 0.0, 1.0);
}
