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

void main() {
    vec3 sharp = texture(fullResColorTex, uv).rgb;
    vec3 far = texture(farColorTex, uv).rgb;
    vec4 near = texture(nearColorTex, uv);
    float coc = texture(cocTex, uv).r;

    // Below a couple of half-size pixels of blur the sharp picture is closer to the truth.
    vec3 color = mix(sharp, far, smoothstep(0.03, 0.22, coc));
    color = mix(color, near.rgb, near.a);

    vec3 bloom = max(-texture(bloomTex, uv).rgb * bloomMultiplier + bloomBias, 0.0);
    bloom = pow(bloom, vec3(bloomPower));

    // The dirt image covers the frame's width and is cropped top and bottom, whatever the shape.
    vec2 dirtSize = vec2(textureSize(bloomDirtTex, 0));
    float crop = (dirtSize.x / dirtSize.y) / (resolution.x / max(resolution.y, 1.0));
    vec2 dirtAt = vec2(uv.x, 0.5 - (uv.y - 0.5) * crop);
    vec3 dirt = texture(bloomDirtTex, dirtAt).rgb;

    color += bloom * bloomAmount * (1.0 + dirt * bloomDirtAmount * DIRT_GAIN);
    fragColor = vec4(color, 1.0);
}
