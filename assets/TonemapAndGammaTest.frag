#version 410 core
// Filmic tone mapping and gamma 2.2 of a linear HDR picture, with half a step of 8-bit noise so
// that dark gradients do not band.

uniform vec2 resolution; // the viewport being drawn, also the texture's size
uniform sampler2D tex;   // linear HDR

// The largest finite 16-bit float. A child's light beyond it can arrive as infinity, which is the
// brightest light there is, not a colour that the curve's divisions may turn into not-a-number.
const float HALF_MAX = 65504.0;

in vec2 uv;

layout(location = 0) out vec4 fragColor;

// A toe for deeper blacks, taken on the brightness alone so that dim colours keep their hue, then
// a shoulder per channel that reaches white at 8 and lets bright colours run into white.
vec3 filmic(vec3 x) {
    x = max(x, 0.0);
    float brightness = max(dot(x, vec3(0.2126, 0.7152, 0.0722)), 1e-6);
    x *= brightness / (brightness + 0.05);
    return x * (1.0 + x / 64.0) / (1.0 + x);
}

uint mix_bits(uint x) {
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

void main() {
    // Fetched, not filtered: filtering blends an infinite texel into not-a-number.
    vec3 hdr = min(texelFetch(tex, ivec2(uv * resolution), 0).rgb, HALF_MAX);
    vec3 color = pow(filmic(hdr * 1.4), vec3(1.0 / 2.2));
    uvec2 pixel = uvec2(uv * resolution);
    float noise = float(mix_bits(pixel.x * 0x9E3779B9u ^ mix_bits(pixel.y))) / 4294967295.0;
    fragColor = vec4(color + (noise - 0.5) / 255.0, 1.0);
}
