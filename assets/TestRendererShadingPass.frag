#version 410 core
// Deferred shading: a warm key light, a cool fill, two coloured lamps among the cubes, a sky
// ambient and distance haze over the G-buffer; where nothing was drawn, a dusky sky with a few
// bright distant lights that the depth of field turns into bokeh. Output is linear HDR.

uniform vec2 resolution; // this pass's size, the G-buffer's size
uniform sampler2D colorTex;
uniform sampler2D posTex;
uniform sampler2D normalTex;

in vec2 uv;

layout(location = 0) out vec4 fragColor;

const vec3 KEY_DIR = vec3(-0.70, 0.48, 0.52);
const vec3 KEY_COLOR = vec3(1.7, 1.3, 0.9);
const vec3 FILL_DIR = vec3(0.80, -0.15, 0.35);
const vec3 FILL_COLOR = vec3(0.2, 0.36, 0.8);

struct Lamp {
    vec3 position;
    vec3 color;
    float reach;
};
const Lamp LAMPS[2] = Lamp[2](Lamp(vec3(-4.0, 2.5, -11.0), vec3(3.5, 1.6, 0.5), 7.0),
                              Lamp(vec3(6.0, -2.0, -21.0), vec3(0.4, 1.9, 2.6), 9.0));

// Powers by squaring: much cheaper than pow() on a software rasteriser.
float pow16(float x) {
    x *= x;
    x *= x;
    x *= x;
    return x * x;
}

uint mix_bits(uint x) {
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

// 0..1 from eight bits of a hash.
float byte_of(uint bits, uint shift) {
    return float((bits >> shift) & 255u) / 255.0;
}

vec3 sky(vec3 dir) {
    float up = dir.y;
    vec3 zenith = vec3(0.010, 0.014, 0.038);
    vec3 horizon = vec3(0.085, 0.050, 0.085);
    vec3 below = vec3(0.018, 0.012, 0.018);
    vec3 color = up > 0.0 ? mix(horizon, zenith, smoothstep(0.0, 0.45, up))
                          : mix(horizon, below, smoothstep(0.0, 0.25, -up));
    // A low ember glow straight ahead, as if from a furnace beyond the field.
    float ahead = max(dot(dir, normalize(vec3(0.1, -0.05, -1.0))), 0.0);
    float ahead8 = ahead * ahead * ahead * ahead;
    ahead8 *= ahead8;
    color += vec3(0.30, 0.11, 0.035) * ahead8 * ahead8 * ahead8 * ahead8 * ahead8; // ahead^40
    return color;
}

// Sparse points of light on a grid of directions, each a soft disc that stays inside its own cell,
// so one cell per pixel is all there is to look at. They sit at the far end of the depth of field
// and are wide enough for its kernel to turn each into a full polygon rather than a few dots.
vec3 distant_lights(vec3 dir) {
    vec2 plane = dir.xy / -dir.z * 14.0;
    vec2 cell = floor(plane);
    uvec2 key = uvec2(ivec2(cell) + 4096);
    // One hash per cell, cut into bytes: each further hash would cost as much again on every pixel.
    uint bits = mix_bits(key.x * 0x9E3779B9u ^ mix_bits(key.y + 7u));
    float present = step(byte_of(bits, 0u), 0.3);
    vec2 at = cell + 0.35 + 0.3 * vec2(byte_of(bits, 8u), byte_of(bits, 16u));
    vec2 d = plane - at;
    // The top byte's low half picks the tint, its high half the brightness.
    vec3 tint = mix(vec3(1.0, 0.55, 0.2), vec3(0.45, 0.7, 1.0), float((bits >> 24u) & 15u) / 15.0);
    float lamp = float(bits >> 28u) / 15.0;
    return tint * present * (1.0 + 2.8 * lamp) * exp(-dot(d, d) * 180.0);
}

void main() {
    ivec2 texel = ivec2(uv * resolution);
    vec3 color = texelFetch(colorTex, texel, 0).rgb;
    vec3 pos = texelFetch(posTex, texel, 0).xyz;
    vec3 n = texelFetch(normalTex, texel, 0).xyz;

    // The eye ray through this pixel, near enough for the sky at the renderer's usual 45 degrees.
    float aspect = resolution.x / max(resolution.y, 1.0);
    vec3 ray = normalize(vec3((uv * 2.0 - 1.0) * vec2(aspect, 1.0) * 0.4142, -1.0));

    // Nothing was drawn where the G-buffer still holds its cleared zeros. Both sides are worked
    // out and one is chosen: a software rasteriser would run both branches of an if anyway.
    bool empty = dot(n, n) < 0.25;
    vec3 behind = sky(ray);
    n = normalize(empty ? vec3(0.0, 0.0, 1.0) : n);
    vec3 toEye = normalize(empty ? vec3(0.0, 0.0, 1.0) : -pos);

    vec3 albedo = color;
    float facing = max(dot(n, toEye), 0.0);

    vec3 key = normalize(KEY_DIR);
    float keyDiffuse = max(dot(n, key), 0.0);
    float keyHalf = pow16(max(dot(n, normalize(key + toEye)), 0.0));
    float keySpecular = keyHalf * keyHalf * keyHalf; // ^48
    vec3 light = KEY_COLOR * (albedo * keyDiffuse + 0.35 * keySpecular);

    vec3 fill = normalize(FILL_DIR);
    light += FILL_COLOR * albedo * max(dot(n, fill), 0.0);

    for (int i = 0; i < 2; ++i) {
        vec3 toLamp = LAMPS[i].position - pos;
        float d2 = dot(toLamp, toLamp);
        vec3 l = toLamp * inversesqrt(d2);
        float falloff = 1.0 / (1.0 + d2 / (LAMPS[i].reach * LAMPS[i].reach));
        falloff *= falloff;
        float specular = pow16(max(dot(n, normalize(l + toEye)), 0.0));
        specular *= specular; // ^32
        light += LAMPS[i].color * falloff * (albedo * max(dot(n, l), 0.0) + 0.5 * specular);
    }

    // Sky from above, soot-dark bounce from below, and a thin rim where faces turn away.
    vec3 ambient = mix(vec3(0.02, 0.012, 0.012), vec3(0.05, 0.07, 0.13), n.y * 0.5 + 0.5);
    light += ambient * albedo;
    float away = (1.0 - facing) * (1.0 - facing);
    light += vec3(0.35, 0.30, 0.45) * away * away * 0.4;

    // A colour whose channels are all 1 or more is light given off, unlit.
    bool glowing = min(color.r, min(color.g, color.b)) >= 1.0;
    vec3 shaded = glowing ? color - 1.0 : light;

    // Haze thickens with distance and takes the colour of the sky behind.
    float haze = 1.0 - exp(-max(length(pos) - 6.0, 0.0) * 0.018);
    shaded = mix(shaded, behind, haze);

    vec3 result = empty ? behind + distant_lights(ray) : shaded;
    fragColor = vec4(clamp(result, 0.0, 256.0), 1.0);
}
