#version 410 core
// Circle of confusion from view depth, signed: 0 in focus, towards +1 behind the focus plane,
// towards -1 in front of it; the blur pass scales it to pixels. Empty pixels (position still the
// cleared zero) are the far sky and blur fully.

uniform vec2 resolution; // this pass's size, the G-buffer's size
uniform float focusDepth;
uniform float focusRange; // depth from the focus plane to full blur
uniform sampler2D posTex;

in vec2 uv;

layout(location = 0) out float coc;

void main() {
    // Fetched, not filtered: a depth blended across a silhouette belongs to neither surface.
    vec3 pos = texelFetch(posTex, ivec2(uv * resolution), 0).xyz;
    float depth = dot(pos, pos) > 0.0 ? -pos.z : 1000.0;
    coc = clamp((depth - focusDepth) / max(focusRange, 1e-3), -1.0, 1.0);
}
