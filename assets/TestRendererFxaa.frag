#version 410 core
// Edge anti-aliasing in nine taps. Where the local contrast is high enough, the luma gradient
// gives the edge's direction and the pixel is blended along the edge, never across it: first
// over a short span, then a longer one unless that one strays outside the local luma range.

uniform vec2 resolution; // the letterbox, also the source's size
uniform sampler2D tex;   // display colour; alpha holds its luma

in vec2 uv;

layout(location = 0) out vec4 fragColor;

const float MIN_CONTRAST = 0.04;
const float RELATIVE_CONTRAST = 0.15;
const float MAX_SPAN = 4.0; // pixels along the edge

float luma(vec3 c) {
    return dot(c, vec3(0.299, 0.587, 0.114));
}

void main() {
    vec2 px = 1.0 / resolution;
    vec4 centre = texture(tex, uv);
    // Half a pixel off on both axes, each tap is the mean of a 2x2 block: four taps see the 3x3
    // neighbourhood.
    float nw = texture(tex, uv + vec2(-0.5, 0.5) * px).a;
    float ne = texture(tex, uv + vec2(0.5, 0.5) * px).a;
    float sw = texture(tex, uv + vec2(-0.5, -0.5) * px).a;
    float se = texture(tex, uv + vec2(0.5, -0.5) * px).a;

    float lo = min(centre.a, min(min(nw, ne), min(sw, se)));
    float hi = max(centre.a, max(max(nw, ne), max(sw, se)));
    if (hi - lo < max(MIN_CONTRAST, hi * RELATIVE_CONTRAST)) {
        fragColor = vec4(centre.rgb, 1.0);
        return;
    }

    float dx = (ne + se) - (nw + sw);
    float dy = (nw + ne) - (sw + se);
    vec2 along = vec2(-dy, dx);
    // Scaled so that the shorter component is about one pixel; flat, dim edges reach less far.
    float damp = max((nw + ne + sw + se) * 0.03, 1.0 / 128.0);
    along *= 1.0 / (min(abs(along.x), abs(along.y)) + damp);
    along = clamp(along, -MAX_SPAN, MAX_SPAN) * px;

    vec3 shortSpan = 0.5 * (texture(tex, uv - along / 6.0).rgb + texture(tex, uv + along / 6.0).rgb);
    vec3 longSpan = 0.5 * shortSpan +
                    0.25 * (texture(tex, uv - along * 0.5).rgb + texture(tex, uv + along * 0.5).rgb);
    float l = luma(longSpan);
    fragColor = vec4(l < lo || l > hi ? shortSpan : longSpan, 1.0);
}
