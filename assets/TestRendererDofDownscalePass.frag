#version 410 core
// Depth of field, half size: splits each 2x2 block into the far field (behind the focus plane)
// and the near field (in front). These targets keep no alpha. Far: the mean of the block's far
// pixels, never darker than FAR_FLOOR, and exactly 0 where the block has none, so that the blur
// can tell the holes apart. Near: the mean of the block's near pixels, weighed by how near they
// are, black where it has none; the blur weighs it again by the near coverage it reads itself.

uniform vec2 resolution; // half size, this pass's own
uniform sampler2D colorTex; // full size, linear HDR
uniform sampler2D cocTex;   // full size, signed

in vec2 uv;

layout(location = 0) out vec3 farColor;
layout(location = 1) out vec3 nearColor;

const float FAR_FLOOR = 1e-3; // far below anything visible, far above the format's smallest step

// How strongly a pixel belongs to the near field; the blur pass uses the same measure.
float near_coverage(float coc) {
    return smoothstep(0.0, 0.25, -coc);
}

void main() {
    ivec2 corner = ivec2(uv * resolution) * 2;
    vec3 far = vec3(0.0), near = vec3(0.0);
    float farWeight = 0.0, nearWeight = 0.0;
    for (int i = 0; i < 4; ++i) {
        ivec2 texel = corner + ivec2(i & 1, i >> 1);
        vec3 color = texelFetch(colorTex, texel, 0).rgb;
        float coc = texelFetch(cocTex, texel, 0).r;
        float w = coc > 0.0 ? 1.0 : 0.0;
        far += color * w;
        farWeight += w;
        float n = near_coverage(coc);
        near += color * n;
        nearWeight += n;
    }
    farColor = farWeight > 0.0 ? max(far / farWeight, FAR_FLOOR) : vec3(0.0);
    nearColor = near / max(nearWeight, 1e-4);
}
