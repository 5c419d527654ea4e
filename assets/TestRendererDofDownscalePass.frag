#version 410 core
// Depth of field, half size: splits each 2x2 block into the far field (behind the focus plane)
// and the near field (in front). Far: the mean of the block's far pixels, black where it has none,
// holes the flood fill closes later. Near: colour premultiplied by how much of the block is near,
// since these targets keep no alpha.

uniform vec2 resolution; // half size, this pass's own
uniform sampler2D colorTex; // full size, linear HDR
uniform sampler2D cocTex;   // full size, signed

in vec2 uv;

layout(location = 0) out vec3 farColor;
layout(location = 1) out vec3 nearColor;

// How strongly a pixel belongs to the near field; the blur pass uses the same measure.
float near_coverage(float coc) {
    return smoothstep(0.0, 0.25, -coc);
}

void main() {
    ivec2 corner = ivec2(uv * resolution) * 2;
    vec3 far = vec3(0.0), near = vec3(0.0);
    float farWeight = 0.0;
    for (int i = 0; i < 4; ++i) {
        ivec2 texel = corner + ivec2(i & 1, i >> 1);
        vec3 color = texelFetch(colorTex, texel, 0).rgb;
        float coc = texelFetch(cocTex, texel, 0).r;
        float w = coc > 0.0 ? 1.0 : 0.0;
        far += color * w;
        farWeight += w;
        near += color * near_coverage(coc);
    }
    farColor = farWeight > 0.0 ? far / farWeight : vec3(0.0);
    nearColor = near * 0.25;
}
