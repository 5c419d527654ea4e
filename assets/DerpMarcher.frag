#version 410 core
// A clump of liquid glass over the forest: six blobs drifting on their own loops, melting into one
// another and swelling on every beat, bending the panorama behind them with a rainbow edge and
// catching the sky in an oily sheen.

uniform vec3 iResolution;  // viewport size in pixels; z is 0
uniform float iGlobalTime; // seconds
uniform sampler2D bgTex;   // equirectangular panorama, top row at t = 0
uniform sampler2D envTex;  // the same, small and blurred

in vec2 uv;

layout(location = 0) out vec4 fragColor;

const float PI = 3.14159265;
const float TAU = 6.2831853;
const float BEAT = 60.0 / 175.0;
const int MAX_STEPS = 48;
const int BLOBS = 6;
const vec3 SUN = vec3(-0.6788, 0.1296, -0.7228); // where the panorama's sun stands

// Panorama coordinates of a direction; the image's top row is straight up.
vec2 panorama_uv(vec3 d) {
    return vec2(atan(d.x, d.z) / TAU + 0.5, acos(clamp(d.y, -1.0, 1.0)) / PI);
}

float smooth_min(float a, float b, float k) {
    float h = max(k - abs(a - b), 0.0) / k;
    return min(a, b) - h * h * k * 0.25;
}

vec3 blob_centre(int i, float t) {
    float f = float(i);
    return vec3(sin(t * (0.53 + 0.07 * f) + f * 1.7), 0.8 * sin(t * (0.41 + 0.05 * f) + f * 2.9),
                cos(t * (0.47 + 0.06 * f) + f * 0.9)) *
           vec3(1.1, 0.9, 1.1);
}

// Worked out once per pixel rather than at every step of the march.
vec4 blobs[BLOBS]; // centre, radius

// Places the blobs and returns a sphere that holds them all, with room for the melted necks.
vec4 place_blobs(float t, float swell) {
    vec3 centre = vec3(0.0);
    for (int i = 0; i < BLOBS; ++i) {
        blobs[i] = vec4(blob_centre(i, t), 0.42 + 0.1 * sin(float(i) * 2.3) + swell);
        centre += blobs[i].xyz / float(BLOBS);
    }
    float radius = 0.0;
    for (int i = 0; i < BLOBS; ++i) {
        radius = max(radius, length(blobs[i].xyz - centre) + blobs[i].w);
    }
    return vec4(centre, radius + 0.2);
}

float scene(vec3 p) {
    float d = 1e9;
    for (int i = 0; i < BLOBS; ++i) {
        d = smooth_min(d, length(p - blobs[i].xyz) - blobs[i].w, 0.75);
    }
    return d;
}

// The surface's normal blended from the nearby blobs' own: one pass over them instead of the
// four that differencing the distance would take.
vec3 normal_at(vec3 p) {
    vec3 sum = vec3(0.0);
    for (int i = 0; i < BLOBS; ++i) {
        vec3 out_of = p - blobs[i].xyz;
        float gap = length(out_of) - blobs[i].w;
        sum += out_of / length(out_of) * exp(-8.0 * gap);
    }
    return normalize(sum);
}

// Where the ray meets a sphere around the origin; x < 0 when it misses.
vec2 sphere_span(vec3 ro, vec3 rd, float radius) {
    float b = dot(ro, rd);
    float c = dot(ro, ro) - radius * radius;
    float h = b * b - c;
    if (h < 0.0) {
        return vec2(-1.0);
    }
    h = sqrt(h);
    return vec2(-b - h, -b + h);
}

vec3 film(float h) {
    return 0.5 + 0.5 * cos(TAU * (h + vec3(0.0, 0.33, 0.67)));
}

vec3 shade(vec3 p, vec3 rd, vec2 straight, float t, float kick) {
    vec3 n = normal_at(p);
    float facing = max(dot(n, -rd), 0.0);
    float fresnel = 0.04 + 0.96 * pow(1.0 - facing, 5.0);

    // One bend into the glass stands for the whole trip through it. Each colour bends a little
    // differently, which fringes the edges; the spread is taken along the bend in the image,
    // which saves working out three directions.
    vec2 bent = panorama_uv(refract(rd, n, 1.0 / 1.25));
    vec2 shift = bent - straight;
    shift.x -= floor(shift.x + 0.5); // across the image's seam the short way round
    vec3 through;
    through.r = texture(bgTex, bent - shift * 0.09).r;
    through.g = texture(bgTex, bent).g;
    through.b = texture(bgTex, bent + shift * 0.09).b;
    // Glass this thick blurs what lies behind it a little.
    through = mix(through, texture(envTex, bent).rgb, 0.4) * vec3(0.86, 0.95, 1.0);

    vec3 r = reflect(rd, n);
    vec3 mirror = texture(envTex, panorama_uv(r)).rgb;
    // A thin oily film: its colour shifts with the viewing angle and flows over time.
    vec3 sheen = film(facing * 1.4 + dot(n, vec3(0.3, 0.5, 0.2)) + t * 0.1);
    mirror *= mix(vec3(1.0), sheen * 1.6, 0.55);

    vec3 color = mix(through, mirror, fresnel);
    color += sheen * pow(1.0 - facing, 3.0) * 0.25 * (1.0 + 2.0 * kick);
    color += vec3(1.0, 0.9, 0.75) * pow(max(dot(r, SUN), 0.0), 120.0) * 2.5;
    return color;
}

void main() {
    float aspect = iResolution.x / max(iResolution.y, 1.0);
    vec2 p = (uv - 0.5) * vec2(aspect, 1.0);
    float t = iGlobalTime;
    float kick = exp(-fract(t / BEAT) * 5.0);
    float swell = 0.07 * kick;

    // A slow orbit from a little below, so the clump stands against the sky and the tree line.
    float orbit = t * 0.15 + 2.0;
    vec3 ro = vec3(sin(orbit) * 5.4, -0.5 + 0.3 * sin(t * 0.19), cos(orbit) * 5.4);
    vec3 forward = normalize(vec3(0.0, 0.35, 0.0) - ro);
    vec3 right = normalize(cross(forward, vec3(0.0, 1.0, 0.0)));
    vec3 up = cross(right, forward);
    vec3 rd = normalize(forward * 1.6 + right * p.x + up * p.y);

    vec2 straight = panorama_uv(rd);
    vec3 color = texture(bgTex, straight).rgb;
    vec4 bound = place_blobs(t, swell);
    vec2 span = sphere_span(ro - bound.xyz, rd, bound.w);
    // A soft halo behind the clump on the beat.
    float closest = length(cross(rd, bound.xyz - ro));
    color += vec3(0.9, 0.8, 1.0) * kick * 0.25 * smoothstep(bound.w + 0.3, 0.8, closest);

    if (span.y > 0.0) {
        float travelled = max(span.x, 0.0);
        bool hit = false;
        for (int i = 0; i < MAX_STEPS && !hit && travelled < span.y; ++i) {
            float d = scene(ro + rd * travelled);
            hit = d < 0.0015 * travelled;
            travelled += hit ? 0.0 : d;
        }
        // Shaded after the march, not inside it, so a pixel group shades once.
        if (hit) {
            color = shade(ro + rd * travelled, rd, straight, t, kick);
        }
    }

    float vignette = smoothstep(1.3, 0.35, length(p * vec2(0.85, 1.2)));
    color *= 0.4 + 0.6 * vignette;
    fragColor = vec4(color, 1.0);
}
