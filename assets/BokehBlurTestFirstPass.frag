#version 410 core
// Polygonal bokeh, first half: a 16-tap spiral over a polygon of half the blur radius, bright
// taps counting extra so that highlights open up into the polygon's shape. The second pass
// repeats the polygon with its taps in between these; the two together cover the full radius.

uniform vec2 resolution;   // this pass's size: half the viewport the result ends up on
uniform sampler2D tex;     // the children at half size
uniform float blurRadius;  // pixels of the final viewport
uniform float polygonAmount; // 0: round, 1: fully polygonal
uniform float polygonSides;

in vec2 uv;

layout(location = 0) out vec4 fragColor;

const float TAU = 6.2831853;
const float GOLDEN_ANGLE = 2.3999632;
const int TAPS = 16;
// The largest finite 16-bit float. A child's light beyond it can arrive as infinity, and filtering
// blends an infinite texel into not-a-number: either way the tap is the brightest light there is.
const float HALF_MAX = 65504.0;

// Scale that moves a point at this angle from a circle onto the polygon through the same corners,
// with one corner pointing up.
float polygon_scale(float angle, float sides, float amount) {
    float sector = TAU / sides;
    float a = mod(angle - 0.25 * TAU, sector) - 0.5 * sector;
    return mix(1.0, cos(0.5 * sector) / cos(a), amount);
}

void main() {
    vec2 radius = 0.5 * max(blurRadius, 0.0) / (resolution * 2.0);
    float sides = max(3.0, floor(polygonSides + 0.5));
    float shape = clamp(polygonAmount, 0.0, 1.0);
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int i = 0; i < TAPS; ++i) {
        float angle = float(i) * GOLDEN_ANGLE;
        float r = sqrt((float(i) + 0.5) / float(TAPS)) * polygon_scale(angle, sides, shape);
        vec3 c = texture(tex, uv + vec2(cos(angle), sin(angle)) * r * radius).rgb;
        c = mix(min(c, HALF_MAX), vec3(HALF_MAX), isnan(c));
        float l = dot(c, vec3(0.2126, 0.7152, 0.0722));
        float w = 1.0 + 6.0 * l * l * l * l;
        sum += c * w;
        total += w;
    }
    fragColor = vec4(sum / total, 1.0);
}
