#version 410 core
// Interference plasma: warped sine fields and two wandering ripple sources, coloured through a
// drifting palette, with a ring wave, a zoom kick and a flash on every beat. The output is linear
// light with the crests and the flashes well above 1: it is meant to be exposed and tone mapped.

uniform vec3 iResolution;  // viewport size in pixels; z is 0
uniform float iGlobalTime; // seconds

in vec2 uv;

layout(location = 0) out vec4 fragColor;

const float TAU = 6.2831853;
const float BEAT = 60.0 / 175.0;

vec3 palette(float h) {
    return 0.5 + 0.5 * cos(TAU * (h + vec3(0.0, 0.33, 0.67)));
}

mat2 rotation(float a) {
    float c = cos(a), s = sin(a);
    return mat2(c, s, -s, c);
}

void main() {
    float aspect = iResolution.x / max(iResolution.y, 1.0);
    vec2 p = (uv - 0.5) * vec2(aspect, 1.0);
    float t = iGlobalTime;
    float beats = t / BEAT;
    float phase = fract(beats);
    float kick = exp(-phase * 7.0);
    // Every bar the palette steps along, so the colours change with the music's phrases.
    float bar = floor(beats / 4.0);

    p *= 1.0 - 0.08 * kick;
    p = rotation(0.07 * t + 0.15 * sin(t * 0.3)) * p;

    vec2 q = p * 3.2;
    q += 0.7 * vec2(sin(q.y * 1.3 + t * 0.9), cos(q.x * 1.1 - t * 0.7));
    q += 0.3 * vec2(sin(q.y * 2.7 - t * 1.3), cos(q.x * 2.3 + t * 1.1));

    vec2 a = 1.6 * vec2(sin(t * 0.37), cos(t * 0.29));
    vec2 b = 1.6 * vec2(cos(t * 0.23 + 1.0), sin(t * 0.41 + 2.0));
    float v = sin(q.x + t) + sin(q.y * 1.2 - t * 0.8) + sin((q.x + q.y) * 0.7 + t * 1.3) +
              sin(length(q - a) * 2.6 - t * 2.2) + sin(length(q - b) * 2.1 + t * 1.7);
    v *= 0.2; // -1..1

    float hue = v * 0.75 + t * 0.04 + bar * 0.137;
    vec3 color = palette(hue);
    // Contour bands, with thin hot lines along their crests in the opposite hue.
    float bands = 0.5 + 0.5 * cos(v * TAU * 3.0 + t * 1.5);
    color *= 0.45 + 0.55 * bands;
    color += pow(bands, 14.0) * 0.7 * palette(hue + 0.5);

    // A ring wave thrown out from the centre on each beat.
    float r = length(p);
    float ring = exp(-abs(r - phase * 1.3) * 28.0) * (1.0 - phase);
    color += ring * palette(hue + 0.25) * 1.2;

    color = mix(color, vec3(1.0, 0.96, 0.9), 0.45 * kick);
    color *= 0.8 + 0.35 * kick;

    float vignette = smoothstep(1.3, 0.25, length(p * vec2(0.8, 1.15)));
    color *= 0.3 + 0.7 * vignette;
    // The palette is picked in display terms; squaring it and boosting the hot parts turns it
    // into light.
    color = color * color * (1.0 + 2.5 * kick) + pow(bands, 30.0) * 2.0 * palette(hue + 0.5);
    fragColor = vec4(color, 1.0);
}
