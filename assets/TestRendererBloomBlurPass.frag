#version 410 core
// Bloom, one direction of a separable Gaussian over 13 texels at an eighth of the size. Values
// arrive negated from the downscale; the blur is linear, so the sign passes through.

uniform vec2 resolution; // this pass's size, also the source's
uniform sampler2D tex;
uniform float direction; // 0: horizontal, 1: vertical

in vec2 uv;

layout(location = 0) out vec4 fragColor;

const int RADIUS = 6;
const float SIGMA = 3.0;

void main() {
    vec2 stride = (direction < 0.5 ? vec2(1.0, 0.0) : vec2(0.0, 1.0)) / resolution;
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int i = -RADIUS; i <= RADIUS; ++i) {
        float x = float(i);
        float w = exp(-x * x / (2.0 * SIGMA * SIGMA));
        sum += texture(tex, uv + stride * x).rgb * w;
        total += w;
    }
    fragColor = vec4(sum / total, 1.0);
}
