#version 410 core
// Full size: the sharp picture, the blurred far field where the circle of confusion says so, the
// blurred near field over both by its coverage, then bloom, stronger where the lens is dirty.

uniform vec2 resolution; // full size, this pass's own
uniform sampler2D farColorTex;     // half size
uniform sampler2D nearColorTex;    // half size; alpha: near coverage
uniform sampler2D cocTex;          // signed
uniform sampler2D fullResColorTex; // linear HDR
uniform sampler2D bloomTex;        // eighth size, negated (see the bloom downscale)
uniform sampler2D bloomDirtTex;    // image, top row at t = 0
uniform float bloomBias;
uniform float bloomMultiplier;
uniform float bloomPower;
uniform float bloomDirtAmount;
uniform float bloomAmount;

in vec2 uv;

layout(location = 0) out vec4 fragColor;

const float DIRT_GAIN = 5.0;
// The largest finite 16-bit float. Bloom at the top of its settings goes far past it, and a target
// may keep that as infinity, which the lens pass's filtered reads would blend into not-a-number.
const float HALF_MAX = 65504.0;

void main() {
    // Full-size inputs are fetched as they are; the smaller ones are filtered up.
    ivec2 pixel = ivec2(uv * resolution);
    vec3 sharp = texelFetch(fullResColorTex, pixel, 0).rgb;
    float coc = texelFetch(cocTex, pixel, 0).r;
    vec3 far = texture(farColorTex, uv).rgb;
    // Filtered up, each pixel mixes the four differently turned kernels of a 2x2 block (see the
    // blur).
    vec4 near = texture(nearColorTex, uv);

    // Below a couple of half-size pixels of blur the sharp picture is closer to the truth.
    vec3 color = mix(sharp, far, smoothstep(0.03, 0.22, coc));
    color = mix(color, near.rgb, near.a);

    // Bias, multiplier and power shape the bloom's brightness, not each channel apart: per
    // channel, the bias would strip the weaker channels first and ring the glow in pure red.
    vec3 bloom = -texture(bloomTex, uv).rgb;
    float brightness = max(bloom.r, max(bloom.g, bloom.b));
    float shaped = pow(max(brightness * bloomMultiplier + bloomBias, 0.0), bloomPower);
    bloom *= shaped / max(brightness, 1e-4);

    // The dirt image covers the frame's width and is cropped top and bottom, whatever the shape.
    vec2 dirtSize = vec2(textureSize(bloomDirtTex, 0));
    float crop = (dirtSize.x / dirtSize.y) / (resolution.x / max(resolution.y, 1.0));
    vec2 dirtAt = vec2(uv.x, 0.5 - (uv.y - 0.5) * crop);
    // Nearest texel: the dirt is soft enough, and it saves a filtered fetch per pixel.
    vec3 dirt = texelFetch(bloomDirtTex, clamp(ivec2(dirtAt * dirtSize), ivec2(0), ivec2(dirtSize) - 1), 0).rgb;

    color += bloom * bloomAmount * (1.0 + dirt * bloomDirtAmount * DIRT_GAIN);
    fragColor = vec4(min(color, HALF_MAX), 1.0);
}
