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

const vec3 KEY_DIR = vec3(-0.48, 0.72, 0.50);
const vec3 KEY_COLOR = vec3(2.1, 1.75, 1.35);
const vec3 FILL_DIR = vec3(0.80, -0.15, 0.35);
const vec3 FILL_COLOR = vec3(0.22, 0.32, 0.55);

struct Lamp {
    vec3 position;
    vec3 color;
    float reach;
};
const Lamp LAMPS[2] = Lamp[2](Lamp(vec3(-4.0, 2.5, -11.0), vec3(3.5, 1.6, 0.5), 7.0),
                              Lamp(vec3(6.0, -2.0, -21.0), vec3(0.4, 1.9, 2.6), 9.0));

uint mix_bits(uint x) {
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

float random(uvec2 cell, uint salt) {
    return float(mix_bits(cell.x * 0x9E3779B9u ^ mix_bits(cell.y + salt))) / 4294967295.0;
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
    color += vec3(0.30, 0.11, 0.035) * pow(ahead, 40.0);
    return color;
}

// Sparse points of light on a grid of directions, each a soft dot a few pixels wide.
vec3 distant_lights(vec3 dir) {
    vec2 plane = dir.xy / -dir.z * 34.0;
    vec2 cell = floor(plane);
    vec3 light = vec3(0.0);
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            vec2 c = cell + vec2(i, j);
            uvec2 key = uvec2(ivec2(c) + 4096);
            if (random(key, 7u) > 0.16) {
                continue;
            }
            vec2 at = c + vec2(random(key, 11u), random(key, 13u));
            float d = length(plane - at);
            vec3 tint = mix(vec3(1.0, 0.55, 0.2), vec3(0.45, 0.7, 1.0), random(key, 17u));
            light += tint * (6.0 + 20.0 * random(key, 19u)) * exp(-d * d * 900.0);
        }
    }
    return light;
}

void main() {
    ivec2 texel = ivec2(uv * resolution);
    vec3 color = texelFetch(colorTex, texel, 0).rgb;
    vec3 pos = texelFetch(posTex, texel, 0).xyz;
    vec3 n = texelFetch(normalTex, texel, 0).xyz;

    // The eye ray through this pixel, near enough for the sky at the renderer's usual 45 degrees.
    float aspect = resolution.x / max(resolution.y, 1.0);
    vec3 ray = normalize(vec3((uv * 2.0 - 1.0) * vec2(aspect, 1.0) * 0.4142, -1.0));

    if (dot(n, n) < 0.25) {
        // Nothing was drawn here: the G-buffer still holds its cleared zeros.
        vec3 background = sky(ray) + distant_lights(ray);
        fragColor = vec4(background, 1.0);
        return;
    }
    n = normalize(n);
    vec3 toEye = normalize(-pos);

    vec3 shaded;
    if (min(color.r, min(color.g, color.b)) >= 1.0) {
        shaded = color - 1.0;
    } else {
        vec3 albedo = color;
        float facing = max(dot(n, toEye), 0.0);

        vec3 key = normalize(KEY_DIR);
        float keyDiffuse = max(dot(n, key), 0.0);
        float keySpecular = pow(max(dot(n, normalize(key + toEye)), 0.0), 48.0);
        vec3 light = KEY_COLOR * (albedo * keyDiffuse + 0.35 * keySpecular);

        vec3 fill = normalize(FILL_DIR);
        light += FILL_COLOR * albedo * max(dot(n, fill), 0.0);

        for (int i = 0; i < 2; ++i) {
            vec3 toLamp = LAMPS[i].position - pos;
            float d2 = dot(toLamp, toLamp);
            vec3 l = toLamp * inversesqrt(d2);
            float falloff = 1.0 / (1.0 + d2 / (LAMPS[i].reach * LAMPS[i].reach));
            falloff *= falloff;
            float spec = pow(max(dot(n, normalize(l + toEye)), 0.0), 32.0);
            light += LAMPS[i].color * falloff * (albedo * max(dot(n, l), 0.0) + 0.5 * spec);
        }

        // Sky from above, soot-dark bounce from below, and a thin rim where faces turn away.
        vec3 ambient = mix(vec3(0.025, 0.018, 0.02), vec3(0.09, 0.10, 0.16), n.y * 0.5 + 0.5);
        light += ambient * albedo;
        light += vec3(0.35, 0.30, 0.45) * pow(1.0 - facing, 4.0) * 0.4;
        shaded = light;
    }

    // Haze thickens with distance and takes the colour of the sky behind.
    float reach = length(pos);
    float haze = 1.0 - exp(-max(reach - 6.0, 0.0) * 0.018);
    shaded = mix(shaded, sky(ray), haze);

    fragColor = vec4(clamp(shaded, 0.0, 256.0), 1.0);
}
