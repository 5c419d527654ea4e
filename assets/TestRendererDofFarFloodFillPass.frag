#version 410 core
// Far field, half size: spreads far colour from each pixel's neighbours into the pixels that got
// none (alpha 0: sharp or near surfaces), so the full-size composite never filters black into the
// background's edge. The small polygon ring also smooths the gaps between the blur's taps.

uniform vec2 resolution; // half size, this pass's own
uniform sampler2D colorTex; // far blur; alpha: far colour landed here
uniform sampler2D cocTex;   // full size, signed
uniform float polygonAmount;
uniform float polygonSides;

in vec2 uv;

layout(location = 0) out vec3 farColor;

const float TAU = 6.2831853;
const int TAPS = 8;

float polygon_scale(float angle, float sides, float amount) {
    float sector = TAU / sides;
    float a = mod(angle - 0.25 * TAU, sector) - 0.5 * sector;
    return mix(1.0, cos(0.5 * sector) / cos(a), amount);
}

void main() {
    vec2 pixel = 1.0 / resolution;
    float sides = max(3.0, floor(polygonSides + 0.5));
    float shape = clamp(polygonAmount, 0.0, 1.0);
    // Wider where the background is more blurred: there the taps of the blur lie further apart.
    float radius = 1.25 + 1.5 * clamp(texture(cocTex, uv).r, 0.0, 1.0);

    vec4 centre = texture(colorTex, uv);
    vec3 sum = centre.rgb * centre.a * 2.0;
    float weight = centre.a * 2.0;
    for (int i = 0; i < TAPS; ++i) {
        float angle = (float(i) + 0.5) * TAU / float(TAPS);
        vec2 offset = vec2(cos(angle), sin(angle)) * radius * polygon_scale(angle, sides, shape);
        vec4 tap = texture(colorTex, uv + offset * pixel);
        sum += tap.rgb * tap.a;
        weight += tap.a;
    }
    farColor = weight > 0.0 ? sum / weight : centre.rgb;
}
