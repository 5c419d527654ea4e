#version 410 core
// Lens: fisheye bending about the centre, a radial blur with colour fringes towards the edges, and
// a vignette. Distances are measured in frame heights, so the frame's shape does not squash them.
// Three taps always, spread along the radius by the blur and the aberration; each tap weighs the
// three channels by where it sits, red outermost, so the fringes come without a fetch per channel.
// With both amounts 0 the taps coincide and the picture passes unchanged.

uniform vec2 resolution; // full size, this pass's own
uniform sampler2D tex;   // linear HDR
uniform float vignetteStrength; // darkening at the corners; negative brightens
uniform float vignetteSizeBias; // 0..1 of the way to the corner that stays untouched
uniform float vignettePower;
uniform float fisheyeAmount; // positive bulges the centre, negative pinches it
uniform float radialBlurAmount;
uniform float radialBlurAberrationAmount;

in vec2 uv;

layout(location = 0) out vec4 fragColor;

const int TAPS = 3;

void main() {
    float aspect = resolution.x / max(resolution.y, 1.0);
    vec2 fromCentre = uv - 0.5;
    vec2 square = fromCentre * vec2(aspect, 1.0);
    float corner2 = dot(square, square) / (0.25 * (aspect * aspect + 1.0)); // 0 centre, 1 corners

    // The corners stay put and everything inside them is pulled towards or pushed from the centre.
    vec2 bent = fromCentre * (1.0 + 0.35 * fisheyeAmount * (corner2 - 1.0));

    float fringe = clamp(radialBlurAberrationAmount, 0.0, 1.0);
    float spread = 0.03 * fringe * sqrt(corner2);
    vec3 sum = vec3(0.0), total = vec3(0.0);
    for (int i = 0; i < TAPS; ++i) {
        float t = float(i) / float(TAPS - 1);
        float scale = 1.0 - radialBlurAmount * 0.12 * (1.0 - t) + spread * (t - 0.5);
        // Blue inside, green in the middle, red outside.
        vec3 w = mix(vec3(1.0), 2.0 * vec3(t, 1.0 - abs(2.0 * t - 1.0), 1.0 - t), fringe);
        sum += texture(tex, 0.5 + bent * scale).rgb * w;
        total += w;
    }
    vec3 color = sum / total;

    float reach = clamp((sqrt(corner2) - vignetteSizeBias) / max(1.0 - vignetteSizeBias, 1e-3), 0.0, 1.0);
    reach = reach * reach * (3.0 - 2.0 * reach);
    float vignette = max(1.0 - vignetteStrength * pow(reach, max(vignettePower, 1e-3)), 0.0);
    fragColor = vec4(color * vignette, 1.0);
}
