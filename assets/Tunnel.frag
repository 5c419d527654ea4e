#version 410 core
// Flight down a winding tube: panelled walls, a neon ring passed on every beat with a surge of
// speed, lit strips running along the walls and a glow at the far end.

uniform vec3 iResolution;  // viewport size in pixels; z is 0
uniform float iGlobalTime; // seconds

in vec2 uv;

layout(location = 0) out vec4 fragColor;

const float TAU = 6.2831853;
const float BEAT = 60.0 / 175.0;
const float RING_SPACING = 2.0; // world units between rings: one ring passes per beat
const float FOCAL = 0.6;        // tube radius 1 fills the screen height at depth 1.2
const float FAR = 30.0;
const float STRIPS = 6.0;

vec3 hue(float h) {
    return 0.5 + 0.5 * cos(TAU * (h + vec3(0.0, 0.33, 0.67)));
}

float hash(vec2 cell) {
    return fract(sin(dot(cell, vec2(127.1, 311.7))) * 43758.5453);
}

vec2 path(float z) {
    return vec2(1.6 * sin(z * 0.13) + 0.5 * sin(z * 0.29), 1.2 * cos(z * 0.17));
}

vec2 path_slope(float z) {
    return vec2(1.6 * 0.13 * cos(z * 0.13) + 0.5 * 0.29 * cos(z * 0.29),
                -1.2 * 0.17 * sin(z * 0.17));
}

// Where the tube's axis appears on screen at the given depth, for a camera looking along the
// tube's direction at its own position. The bend is eased off with depth: at full strength the
// far end of the picture would fold over itself.
vec2 axis_on_screen(float travelled, float depth) {
    depth = 6.0 * (1.0 - exp(-depth / 6.0));
    vec2 off = path(travelled + depth) - path(travelled) - path_slope(travelled) * depth;
    return off * FOCAL / depth;
}

// Glow of a line at the given distance, for a line of the given width.
float neon(float distance, float width) {
    return width / (abs(distance) + width);
}

void main() {
    float aspect = iResolution.x / max(iResolution.y, 1.0);
    vec2 p = (uv - 0.5) * vec2(aspect, 1.0);
    float t = iGlobalTime;
    float beats = t / BEAT;
    float phase = fract(beats);
    float kick = exp(-phase * 6.0);

    // A constant pace of one ring per beat, pushed ahead at each beat and easing off after it.
    float surge = 1.0 - (1.0 - phase) * (1.0 - phase);
    float travelled = RING_SPACING * (floor(beats) + mix(phase, surge, 0.6));

    // The camera looks about a little and banks with the bends.
    p += 0.06 * vec2(sin(t * 0.5), cos(t * 0.37));
    vec2 slope = path_slope(travelled);
    float bank = -slope.x * 0.6 + 0.15 * sin(t * 0.4);
    float cb = cos(bank), sb = sin(bank);
    p = mat2(cb, sb, -sb, cb) * p;

    // Depth of the wall under this pixel, corrected once for the bend.
    float depth = min(FOCAL / max(length(p), 1e-4), FAR);
    vec2 q = p - axis_on_screen(travelled, depth);
    depth = min(FOCAL / max(length(q), 1e-4), FAR);
    float along = travelled + depth;
    float around = atan(q.y, q.x) / TAU + 0.5 + along * 0.01 + t * 0.02;

    // Line widths follow the pixel footprint so distant lines thin out instead of shimmering.
    float along_px = fwidth(along);
    float around_px = min(fwidth(around), fwidth(fract(around + 0.5)));

    float ring_index = floor(along / RING_SPACING + 0.5);
    float ring_distance = along - ring_index * RING_SPACING;
    vec3 ring_color = hue(0.85 + ring_index * 0.07 + t * 0.02);

    // Panels: two per ring lengthwise, 24 around, with thin seams; a few of them lit, chosen
    // anew on every beat. The nearest ring lights the wall around it.
    vec2 panel_pos = vec2(around * 24.0, along * 2.0 / RING_SPACING);
    vec2 panel = floor(panel_pos);
    vec2 edge = 0.5 - abs(fract(panel_pos) - 0.5);
    vec2 edge_px = edge / max(vec2(around_px * 24.0, along_px * 2.0 / RING_SPACING), 1e-4);
    float seam = 1.0 - smoothstep(0.0, 1.5, min(edge_px.x, edge_px.y));
    float lit = step(0.92, hash(panel + floor(beats) * 7.31));
    vec3 color = vec3(0.05, 0.045, 0.08) * (0.6 + 0.8 * hash(panel));
    color += ring_color * exp(-abs(ring_distance) * 2.5) * 0.2;
    color += vec3(0.16, 0.18, 0.25) * seam;
    color += hue(0.55 + ring_index * 0.05) * lit * (1.0 - seam) * (0.3 + 0.7 * kick) *
             (0.35 + 0.4 * smoothstep(0.0, 0.5, min(edge.x, edge.y)));

    // Rings across the tube, each its own colour, all flaring on the beat.
    float ring_width = 0.05 + along_px * 0.7;
    float ring = neon(ring_distance, ring_width);
    color += ring_color * (ring * ring * 1.6 + ring * 0.25) * (0.7 + 1.3 * kick);

    // Strips along the wall, pulsing in a wave that runs forward with the music.
    float strip_distance = (fract(around * STRIPS + 0.5) - 0.5) / STRIPS * TAU;
    float strip_width = 0.012 + around_px * TAU * 0.7;
    float strip = neon(strip_distance, strip_width);
    float wave = 0.55 + 0.45 * sin(along * 1.2 - beats * TAU * 0.5);
    color += hue(0.48 + 0.05 * sin(t * 0.2)) * strip * strip * wave * 1.4;

    // Fog into a bright far end.
    float fog = exp(-depth * 0.13);
    vec3 far_glow = hue(0.6 + t * 0.01) * 0.35 + vec3(0.2, 0.1, 0.25) * kick;
    color = mix(far_glow, color, fog);
    vec2 end = p - axis_on_screen(travelled, FAR);
    color += vec3(0.9, 0.7, 1.0) * 0.02 / (length(end) + 0.04) * (0.6 + 0.4 * kick);

    float vignette = smoothstep(1.2, 0.3, length(p * vec2(0.85, 1.2)));
    color *= 0.4 + 0.6 * vignette;
    color = color / (1.0 + 0.4 * color) * 1.3;
    fragColor = vec4(color, 1.0);
}
