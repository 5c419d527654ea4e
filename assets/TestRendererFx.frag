#version 410 core
// Lens: fisheye bending about the centre, a radial blur whose colours drift apart towards the
// edges, and a vignette. All distances are in frame heights, so the shape of the frame does not
// squash them.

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

const int BLUR_TAPS = 8;

void main() {
    float aspect = resolution.x / max(resolution.y, 1.0);
    vec2 fromCentre = uv - 0.5;
    // 0 at the centre, 1 in the corners.
    float corner2 = dot(fromCentre * vec2(aspect, 1.0), fromCentre * vec2(aspect, 1.0)) /
                    (0.25 * (aspect * aspect + 1.0));

    // The corners stay put and everything inside them is pulled towards or pushed from the centre.
    vec2 bent = fromCentre * (1.0 + 0.35 * fisheyeAmount * (corner2 - 1.0));

    vec3 color;
    if (abs(radialBlurAmount) < 1e-4 && radialBlurAberrationAmount < 1e-4) {
        color = texture(tex, 0.5 + bent).rgb;
    } else {
        // Taps towards the centre; each channel steps at its own rate, red the widest.
        vec3 sum = vec3(0.0);
        float spread = radialBlurAberrationAmount * 0.02 * sqrt(corner2);
        for (int i = 0; i < BLUR_TAPS; ++i) {
            float t = float(i) / float(BLUR_TAPS - 1);
            float s = 1.0 - radialBlurAmount * 0.12 * t;
            sum.r += texture(tex, 0.5 + bent * (s - spread * (1.0 - t * 0.5))).r;
            sum.g += texture(tex, 0.5 + bent * s).g;
            sum.b += texture(tex, 0.5 + bent * (s + spread * (1.0 - t * 0.5))).b;
        }
        color = sum / float(BLUR_TAPS);
    }

    float reach = clamp((sqrt(corner2) - vignetteSizeBias) / max(1.0 - vignetteSizeBias, 1e-3), 0.0, 1.0);
    reach = reach * reach * (3.0 - 2.0 * reach);
    float vignette = max(1.0 - vignetteStrength * pow(reach, max(vignettePower, 1e-3)), 0.0);
    fragColor = vec4(color * vignette, 1.0);
}
