#version 410 core
// Far field, half size: spreads far colour from each pixel's neighbours into the pixels that got
// none (sharp or near surfaces), so that the full-size composite never filters black into the
// background's edge; the small polygon ring also smooths the gaps between the blur's taps. The
// input is premultiplied by coverage, so plain filtered taps average the covered part only.

uniform vec2 resolution; // half size, this pass's own
uniform sampler2D colorTex; // far blur, premultiplied; alpha: far colour landed here
uniform sampler2D cocTex;   // full size, signed
uniform float polygonAmount;
uniform float polygonSides;

in vec2 uv;

layout(location = 0) out vec3 farColor;

const float TAU = 6.2831853;
const int TAPS = 6;
// Unit-circle directions and their angles, a sixth of a turn apart.
const vec3 RING[TAPS] = vec3[TAPS](vec3(0.8660, 0.5000, 0.5236), vec3(0.0000, 1.0000, 1.5708),
                                   vec3(-0.8660, 0.5000, 2.6180), vec3(-0.8660, -0.5000, 3.6652),
                                   vec3(0.0000, -1.0000, 4.7124), vec3(0.8660, -0.5000, 5.7596));

// As in the blur: the polygon's inner radius over the cosine of the angle from the middle of the
// side, the secant as a short series and the sector's inverse taken once, so that no tap divides.
float polygon_scale(float angle, float sector, float inverseSector, float inner, float amount) {
    float x = angle - 0.25 * TAU;
    float a = x - sector * floor(x * inverseSector) - 0.5 * sector;
    float a2 = a * a;
    float secant = 1.0 + a2 * (0.5 + a2 * (5.0 / 24.0 + a2 * (61.0 / 720.0 + a2 * (277.0 / 8064.0))));
    return mix(1.0, inner * secant, amount);
}

void main() {
    vec2 pixel = 1.0 / resolution;
    float sides = max(3.0, floor(polygonSides + 0.5));
    float shape = clamp(polygonAmount, 0.0, 1.0);
    float sector = TAU / sides;
    float inverseSector = sides / TAU;
    float inner = cos(0.5 * sector);
    // Wider where the background is more blurred: there the blur's taps lie further apart.
    float coc = texelFetch(cocTex, clamp(ivec2(uv * vec2(textureSize(cocTex, 0))), ivec2(0), textureSize(cocTex, 0) - 1), 0).r;
    float radius = 1.5 + 2.0 * clamp(coc, 0.0, 1.0);

    vec4 sum = texture(colorTex, uv) * 2.0;
    for (int i = 0; i < TAPS; ++i) {
        vec2 offset = RING[i].xy * radius * polygon_scale(RING[i].z, sector, inverseSector, inner, shape);
        sum += texture(colorTex, uv + offset * pixel);
    }
    farColor = sum.a > 0.0 ? sum.rgb / sum.a : vec3(0.0);
}
