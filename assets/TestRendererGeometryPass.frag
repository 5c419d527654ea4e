#version 410 core
// G-buffer pass: surface colour, view-space position and view-space normal of every cube pixel.
// Colour channels stay below 1 for lit surfaces; a colour whose channels are all 1 or more is light
// that the surface gives off, plus 1, and the shading pass adds it unlit.

in vec3 viewPosition;
in vec3 viewNormal;
in vec3 localPosition;
in vec3 localNormal;
flat in vec3 cubeCentre;

layout(location = 0) out vec3 colorOut;
layout(location = 1) out vec3 positionOut;
layout(location = 2) out vec3 normalOut;

// Smooth functions of where the cube stands rather than a hash of it: cubes that move change their
// look gradually instead of flickering from frame to frame.
float field(vec3 c, vec3 k, float phase) {
    return sin(dot(c, k) + phase);
}

vec3 metal(float h) {
    // Blued steel from dark to pale, with the odd brass cube.
    vec3 steel = mix(vec3(0.06, 0.09, 0.16), vec3(0.30, 0.42, 0.58), smoothstep(0.1, 0.75, h));
    vec3 brass = vec3(0.80, 0.50, 0.16);
    return mix(steel, brass, smoothstep(0.72, 0.86, h));
}

void main() {
    vec3 c = cubeCentre;
    float tone = 0.5 + 0.5 * field(c, vec3(0.37, 0.61, 0.23), 0.4) * field(c, vec3(-0.19, 0.29, 0.53), 1.3);
    float heat = smoothstep(0.45, 0.75, field(c, vec3(0.83, 0.47, 0.31), 2.1) *
                                            field(c, vec3(-0.27, 0.91, 0.66), 0.7));

    // The two coordinates across this face, and how far the pixel is from the face's rim.
    vec3 axis = abs(localNormal);
    vec2 across = axis.x > 0.5 ? localPosition.yz : axis.y > 0.5 ? localPosition.xz : localPosition.xy;
    float rim = 0.5 - max(abs(across.x), abs(across.y));
    float aa = max(fwidth(rim), 1e-4);

    // Face: a raised frame, a dark groove, then the inset panel.
    float groove = smoothstep(0.065 - aa, 0.065, rim) * (1.0 - smoothstep(0.095, 0.095 + aa, rim));
    float panel = smoothstep(0.095, 0.095 + aa, rim);
    vec3 albedo = metal(tone);
    albedo *= mix(1.15, 1.0, panel);
    albedo *= 1.0 - 0.8 * groove;

    vec3 color = min(albedo, vec3(0.95));
    if (heat > 0.0) {
        // A stove's grate: glowing slats in the panel, the frame left as metal.
        float slats = across.y * 7.0;
        float slat = smoothstep(0.18, 0.28, abs(fract(slats) - 0.5));
        float slatAa = clamp(fwidth(slats) * 1.5, 0.0, 1.0);
        slat = mix(slat, 0.6, slatAa); // far away the slats blur into an even glow
        vec3 glow = vec3(7.0, 3.2, 0.9) * heat * slat * panel;
        color *= 1.0 - 0.85 * heat * panel; // the grate's gaps are soot, not polished metal
        if (glow.r > 0.05) {
            color = 1.0 + glow + vec3(0.0, 0.0, 0.02);
        }
    }

    colorOut = color;
    positionOut = viewPosition;
    normalOut = normalize(viewNormal);
}
