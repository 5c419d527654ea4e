#version 410 core
// Depth of field blur at half size over a polygon-shaped kernel: a centre and rings of 6 and 12
// taps, each moved out onto the polygon.
// Far field: the kernel is as wide as this pixel's own blur and takes only far taps (the holes
// that the downscale left at sharp and near pixels are skipped), so a sharp surface does not bleed
// into the background behind it. Output premultiplied by whether any far colour landed here.
// Near field: the kernel is always at the widest, since a near surface blurs out over whatever
// lies behind it, and a tap counts only as far as its own circle of confusion reaches. Alpha is
// how much of the kernel the near field covers.
// Fixed tap directions and no trigonometry per tap: this pass dominates the chain's cost.

uniform vec2 resolution; // half size, this pass's own
uniform sampler2D farColorTex;  // 0 in holes, else at least the downscale's floor
uniform sampler2D nearColorTex; // near pixels' colour, black where there are none
uniform sampler2D cocTex;       // full size, signed, -1..1
uniform float polygonAmount;    // 0: round bokeh, 1: fully polygonal
uniform float polygonSides;
uniform float maxCoc; // blur radius in pixels of this pass at a circle of confusion of 1

in vec2 uv;

layout(location = 0) out vec4 farOut;
layout(location = 1) out vec4 nearOut;

const float TAU = 6.2831853;
const int TAPS = 18;
// Unit-circle tap offsets (x, y) and their angle, rings at radius 1/2 and 1, turned half a step.
const vec3 KERNEL[TAPS] = vec3[TAPS](
    vec3(0.4330, 0.2500, 0.5236), vec3(0.0000, 0.5000, 1.5708), vec3(-0.4330, 0.2500, 2.6180),
    vec3(-0.4330, -0.2500, 3.6652), vec3(-0.0000, -0.5000, 4.7124), vec3(0.4330, -0.2500, 5.7596),
    vec3(0.9659, 0.2588, 0.2618), vec3(0.7071, 0.7071, 0.7854), vec3(0.2588, 0.9659, 1.3090),
    vec3(-0.2588, 0.9659, 1.8326), vec3(-0.7071, 0.7071, 2.3562), vec3(-0.9659, 0.2588, 2.8798),
    vec3(-0.9659, -0.2588, 3.4034), vec3(-0.7071, -0.7071, 3.9270), vec3(-0.2588, -0.9659, 4.4506),
    vec3(0.2588, -0.9659, 4.9742), vec3(0.7071, -0.7071, 5.4978), vec3(0.9659, -0.2588, 6.0214));

// The near weight of a kernel that the near field covers completely: centre, inner and outer ring.
const float NEAR_FULL = 1.0 + 6.0 * 0.875 + 12.0 * 0.5;

// Scale that moves a point at this angle from a circle onto the polygon through the same corners,
// with one corner pointing up: the polygon's inner radius over the cosine of the angle from the
// middle of the side. That angle stays within +-60 degrees, where a short series of the secant
// is close enough and saves a division per tap; so does the sector's inverse, taken once.
float polygon_scale(float angle, float sector, float inverseSector, float inner, float amount) {
    float x = angle - 0.25 * TAU;
    float a = x - sector * floor(x * inverseSector) - 0.5 * sector;
    float a2 = a * a;
    float secant = 1.0 + a2 * (0.5 + a2 * (5.0 / 24.0 + a2 * (61.0 / 720.0 + a2 * (277.0 / 8064.0))));
    return mix(1.0, inner * secant, amount);
}

float near_coverage(float coc) {
    return smoothstep(0.0, 0.25, -coc);
}

void main() {
    ivec2 last = textureSize(farColorTex, 0) - 1;
    ivec2 lastFull = textureSize(cocTex, 0) - 1;
    float sides = max(3.0, floor(polygonSides + 0.5));
    float shape = clamp(polygonAmount, 0.0, 1.0);
    float sector = TAU / sides;
    float inverseSector = sides / TAU;
    float inner = cos(0.5 * sector);
    vec2 here = uv * resolution; // in pixels of this pass; the full-size coc has twice as many

    // Each pixel of a 2x2 block turns the kernel by another quarter of the outer ring's step;
    // filtered up to full size, the block's four kernels blend into one four times as dense.
    ivec2 centre = clamp(ivec2(here), ivec2(0), last);
    float turn = float((centre.x & 1) + 2 * (centre.y & 1)) * (TAU / 48.0);
    mat2 rotate = mat2(cos(turn), sin(turn), -sin(turn), cos(turn));

    float centreCoc = texelFetch(cocTex, clamp(ivec2(here * 2.0), ivec2(0), lastFull), 0).r;
    float farRadius = max(centreCoc, 0.0) * maxCoc;
    vec3 centreFar = texelFetch(farColorTex, centre, 0).rgb;
    float farWeight = step(5e-4, centreFar.r);
    vec3 far = centreFar * farWeight;
    float nearWeight = near_coverage(centreCoc);
    vec3 near = texelFetch(nearColorTex, centre, 0).rgb * nearWeight;

    for (int i = 0; i < TAPS; ++i) {
        float scale = polygon_scale(KERNEL[i].z + turn, sector, inverseSector, inner, shape);
        vec2 dir = rotate * KERNEL[i].xy * scale;
        // Turning keeps lengths, so the tap's distance needs no square root.
        float reachOut = length(KERNEL[i].xy) * scale;

        // Far taps are fetched, not filtered: a filtered tap would smear a hole's black into
        // the colour.
        vec3 farTap = texelFetch(farColorTex, clamp(ivec2(here + dir * farRadius), ivec2(0), last), 0).rgb;
        float isFar = step(5e-4, farTap.r);
        far += farTap * isFar;
        farWeight += isFar;

        // Near taps are fetched, not filtered: a filtered tap costs four fetches, and the kernel
        // turning per 2x2 block, blended by the composite's filtering up, already keeps fine
        // detail such as a grate's slats from surviving as stripes. Their weight comes from the
        // coc, so a black tap only darkens a little, never blows up; the outer ring weighs less,
        // which softens the copies of edges that a sparse kernel leaves.
        vec2 nearAt = here + dir * maxCoc;
        float nearCoc = texelFetch(cocTex, clamp(ivec2(nearAt * 2.0), ivec2(0), lastFull), 0).r;
        float reach = clamp((-nearCoc - reachOut) * maxCoc + 1.0, 0.0, 1.0);
        float w = near_coverage(nearCoc) * reach * (1.25 - 0.75 * length(KERNEL[i].xy));
        near += texelFetch(nearColorTex, clamp(ivec2(nearAt), ivec2(0), last), 0).rgb * w;
        nearWeight += w;
    }

    float farCovered = min(farWeight, 1.0);
    farOut = vec4(far / max(farWeight, 1e-4) * farCovered, farCovered);
    nearOut = vec4(near / max(nearWeight, 1e-4), clamp(2.0 * nearWeight / NEAR_FULL, 0.0, 1.0));
}
