#version 410 core
// Polygonal bokeh, second half: the same polygon of half the blur radius, 8 spiral taps turned
// and pushed outwards so they fall between the first pass's. Two polygons blurred one after the
// other make one of twice the size. This pass runs at the full size and the first one's picture
// is already smooth, so half as many taps suffice here.

uniform vec2 resolution;   // the viewport being drawn, twice the texture's size
uniform sampler2D tex;     // the first pass, at half size
uniform float blurRadius;  // pixels of this viewport
uniform float polygonAmount;
uniform float polygonSides;

in vec2 uv;

layout(location = 0) out vec4 fragColor;

const float TAU = 6.2831853;
const float GOLDEN_ANGLE = 2.3999632;
const int TAPS = 8;

float polygon_scale(float angle, float sides, float amount) {
    float sector = TAU / sides;
    float a = mod(angle - 0.25 * TAU, sector) - 0.5 * sector;
    return mix(1.0, cos(0.5 * sector) / cos(a), amount);
}

void main() {
    vec2 radius = 0.5 * max(blurRadius, 0.0) / resolution;
    float sides = max(3.0, floor(polygonSides + 0.5));
    float shape = clamp(polygonAmount, 0.0, 1.0);
    vec3 sum = vec3(0.0);
    for (int i = 0; i < TAPS; ++i) {
        float angle = (float(i) + 0.5) * GOLDEN_ANGLE;
        float r = sqrt((float(i) + 0.75) / float(TAPS)) * polygon_scale(angle, sides, shape);
        sum += texture(tex, uv + vec2(cos(angle), sin(angle)) * r * radius).rgb;
    }
    fragColor = vec4(sum / float(TAPS), 1.0);
}
