#version 410 core
// Edge anti-aliasing in seven taps. The luma gradient of the neighbourhood gives the edge's
// direction and the pixel is blended along the edge, never across it, over a span that grows as
// the edge gets flatter; where the contrast is low the pixel stays as it is. Written without an
// early exit: a software rasteriser runs both sides of a branch anyway.

uniform vec2 resolution; // the letterbox, also the source's size
uniform sampler2D tex;   // display colour; alpha holds its luma

in vec2 uv;

layout(location = 0) out vec4 fragColor;

const float MIN_CONTRAST = 0.04;
const float RELATIVE_CONTRAST = 0.15;
const float MAX_SPAN = 4.0; // pixels along the edge, the taps reach a quarter of it each way

float luma(vec3 c) {
    return dot(c, vec3(0.299, 0.587, 0.114));
}

void main() {
    vec2 px = 1.0 / resolution;
    ivec2 pixel = ivec2(uv * resolution);
    ivec2 last = ivec2(resolution) - 1;
    vec4 centre = texelFetch(tex, pixel, 0);
    float n = texelFetch(tex, min(pixel + ivec2(0, 1), last), 0).a;
    float s = texelFetch(tex, max(pixel - ivec2(0, 1), ivec2(0)), 0).a;
    float e = texelFetch(tex, min(pixel + ivec2(1, 0), last), 0).a;
    float w = texelFetch(tex, max(pixel - ivec2(1, 0), ivec2(0)), 0).a;

    float lo = min(centre.a, min(min(n, s), min(e, w)));
    float hi = max(centre.a, max(max(n, s), max(e, w)));
    float contrast = hi - lo;
    float threshold = max(MIN_CONTRAST, hi * RELATIVE_CONTRAST);
    float edge = smoothstep(threshold, threshold * 1.5, contrast);

    // The gradient's direction turned a quarter: along the edge.
    vec2 along = vec2(-(n - s), e - w);
    // Scaled so that the shorter component is about one pixel; flat, dim edges reach less far.
    float damp = max((n + s + e + w) * 0.03, 1.0 / 128.0);
    along *= 1.0 / (min(abs(along.x), abs(along.y)) + damp);
    along = clamp(along, -MAX_SPAN, MAX_SPAN) * px;

    vec3 blended = 0.5 * (texture(tex, uv - along * 0.25).rgb + texture(tex, uv + along * 0.25).rgb);
    // A span that ran off the edge into other surfaces brings a luma from outside the local range.
    float l = luma(blended);
    float inside = step(lo - 0.25 * contrast, l) * step(l, hi + 0.25 * contrast);
    fragColor = vec4(mix(centre.rgb, blended, edge * inside), 1.0);
}
