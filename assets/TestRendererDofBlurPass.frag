#version 410 core
// Depth of field blur at half size over a polygon-shaped kernel of 31 taps (a centre and rings of
// 5, 10 and 15). A tap counts only when its own circle of confusion reaches this pixel, so a sharp
// surface neither bleeds into the blurred background nor gets blurred by it.
// Far field: kernel as wide as this pixel's own blur, normalised; alpha says whether any far
// colour landed here. Near field: kernel always at the widest, since a near surface blurs out
// over whatever lies behind it; alpha is how much of the kernel it covers.

uniform vec2 resolution; // half size, this pass's own
uniform sampler2D farColorTex;
uniform sampler2D nearColorTex; // premultiplied by near coverage
uniform sampler2D cocTex;       // full size, signed, -1..1
uniform float polygonAmount;    // 0: round bokeh, 1: fully polygonal
uniform float polygonSides;
uniform float maxCoc; // blur radius in pixels of this pass at a circle of confusion of 1

in vec2 uv;

layout(location = 0) out vec4 farOut;
layout(location = 1) out vec4 nearOut;

const float TAU = 6.2831853;
const int RINGS = 3;
const float TAPS = 31.0;

// Scale that moves a point at this angle from a circle onto the polygon through the same corners,
// with one corner pointing up.
float polygon_scale(float angle, float sides, float amount) {
    float sector = TAU / sides;
    float a = mod(angle - 0.25 * TAU, sector) - 0.5 * sector;
    return mix(1.0, cos(0.5 * sector) / cos(a), amount);
}

float near_coverage(float coc) {
    return smoothstep(0.0, 0.25, -coc);
}

void main() {
    vec2 pixel = 1.0 / resolution;
    float sides = max(3.0, floor(polygonSides + 0.5));
    float shape = clamp(polygonAmount, 0.0, 1.0);
    float centreCoc = texture(cocTex, uv).r;
    float farRadius = max(centreCoc, 0.0) * maxCoc;

    float centreFar = centreCoc > 0.0 ? 1.0 : 0.0;
    vec3 far = texture(farColorTex, uv).rgb * centreFar;
    float farWeight = centreFar;
    vec3 near = texture(nearColorTex, uv).rgb;
    float nearWeight = near_coverage(centreCoc);

    for (int ring = 1; ring <= RINGS; ++ring) {
        int count = 5 * ring;
        float fraction = float(ring) / float(RINGS);
        for (int i = 0; i < count; ++i) {
            // Alternate rings are turned half a step so that the taps do not line up radially.
            float angle = (float(i) + 0.5 * float(ring & 1)) * TAU / float(count);
            vec2 dir = vec2(cos(angle), sin(angle)) * fraction * polygon_scale(angle, sides, shape);

            vec2 farOffset = dir * farRadius;
            vec2 farAt = uv + farOffset * pixel;
            float farCoc = texture(cocTex, farAt).r;
            float reachFar = farCoc > 0.0 ? clamp(farCoc * maxCoc - length(farOffset) + 1.0, 0.0, 1.0) : 0.0;
            far += texture(farColorTex, farAt).rgb * reachFar;
            farWeight += reachFar;

            vec2 nearOffset = dir * maxCoc;
            vec2 nearAt = uv + nearOffset * pixel;
            float nearCoc = texture(cocTex, nearAt).r;
            float reachNear = clamp(-nearCoc * maxCoc - length(nearOffset) + 1.0, 0.0, 1.0);
            near += texture(nearColorTex, nearAt).rgb * reachNear;
            nearWeight += near_coverage(nearCoc) * reachNear;
        }
    }

    farOut = vec4(farWeight > 0.0 ? far / farWeight : vec3(0.0), min(farWeight, 1.0));
    nearOut = vec4(near / max(nearWeight, 1e-4), clamp(2.0 * nearWeight / TAPS, 0.0, 1.0));
}
