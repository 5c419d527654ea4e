#version 410 core
// Bloom, one halving step, run three times in a row with nothing to tell the passes apart. The
// first pass keeps only the light above a threshold and stores it negated; a negative texel
// therefore means "already kept" and later passes only average it, so the threshold cuts once.
// The blur passes are linear and keep the sign; the composite negates it back.

uniform sampler2D tex; // twice this pass's size

in vec2 uv;

layout(location = 0) out vec4 fragColor;

const float THRESHOLD = 1.0;
const float KNEE = 0.5;

// Negated bright part of a linear HDR colour, or an already negated one as it is.
vec3 kept(vec3 c) {
    if (c.r < 0.0 || c.g < 0.0 || c.b < 0.0) {
        return c;
    }
    float brightness = max(c.r, max(c.g, c.b));
    // Soft knee: a quadratic ramp into the threshold instead of a hard cut.
    float soft = clamp(brightness - THRESHOLD + KNEE, 0.0, 2.0 * KNEE);
    soft = soft * soft / (4.0 * KNEE);
    float share = max(soft, brightness - THRESHOLD) / max(brightness, 1e-4);
    // Very bright single pixels are tamed so that they do not flicker as blobs when they move.
    return -c * share / (1.0 + 0.05 * brightness);
}

void main() {
    // Four bilinear taps one source texel from the centre: an even 4x4 box of source texels.
    vec2 texel = 1.0 / vec2(textureSize(tex, 0));
    vec3 sum = kept(texture(tex, uv + vec2(-1.0, -1.0) * texel).rgb);
    sum += kept(texture(tex, uv + vec2(1.0, -1.0) * texel).rgb);
    sum += kept(texture(tex, uv + vec2(-1.0, 1.0) * texel).rgb);
    sum += kept(texture(tex, uv + vec2(1.0, 1.0) * texel).rgb);
    fragColor = vec4(sum * 0.25, 1.0);
}
