#version 410 core
// Glowing ribbons drifting over a dusk gradient: the default full-screen effect.

uniform vec3 iResolution; // viewport size in pixels; z is 0
uniform float iGlobalTime; // seconds

in vec2 uv;

layout(location = 0) out vec4 fragColor;

vec3 hue(float h) {
    return 0.5 + 0.5 * cos(6.2831853 * (h + vec3(0.0, 0.33, 0.67)));
}

void main() {
    float aspect = iResolution.x / max(iResolution.y, 1.0);
    vec2 p = (uv - 0.5) * vec2(aspect, 1.0);
    float t = iGlobalTime;

    vec3 color = mix(vec3(0.015, 0.02, 0.06), vec3(0.09, 0.04, 0.13), uv.y);
    // A faint slow swell behind the ribbons.
    color += 0.05 * hue(0.6 + 0.1 * sin(t * 0.2)) * max(1.0 - length(p) * 1.2, 0.0);

    for (int i = 0; i < 6; ++i) {
        float fi = float(i);
        float wave = 0.22 * sin(p.x * (1.3 + fi * 0.35) + t * (0.55 + fi * 0.11) + fi * 1.9)
                   * cos(p.x * 0.6 - t * 0.27 + fi * 0.8);
        // Spread over the whole height, so that a picture letterboxed over this still has
        // ribbons running above and below it.
        float y = wave + (fi - 2.5) * 0.14 + 0.03 * sin(t * 0.7 + fi);
        float d = abs(p.y - y);
        float width = 0.0025 + 0.0025 * (0.5 + 0.5 * sin(p.x * 3.0 + t + fi));
        float glow = width / (d + width);
        color += hue(fi * 0.09 + 0.55 + 0.05 * t * 0.1 + p.x * 0.08) * glow * glow * 1.3;
        color += hue(fi * 0.09 + 0.5) * 0.0025 / (d + 0.03);
    }

    // Twinkling dust.
    vec2 cell = floor(uv * iResolution.xy / 2.0);
    float n = fract(sin(dot(cell, vec2(12.9898, 78.233))) * 43758.5453);
    color += step(0.9975, n) * (0.5 + 0.5 * sin(t * 3.0 + n * 100.0)) * 0.6;

    float vignette = smoothstep(1.25, 0.3, length(p * vec2(0.8, 1.1)));
    color *= vignette;
    color = color / (1.0 + color); // soft shoulder so the crossings don't clip
    fragColor = vec4(color * 1.5, 1.0);
}
