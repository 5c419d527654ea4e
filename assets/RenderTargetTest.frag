#version 410 core
// Shows a low-resolution rendering. Big blocks are the point: every texel becomes a hard-edged
// block with a faint bevel, and the rows get a slight scanline tint, like an old LED wall. A
// rendering only a little smaller than the screen is there to save work instead, and is filtered
// up smoothly, since blocks of one or two pixels would only look like jagged edges.

uniform vec2 resolution; // the viewport being drawn
uniform sampler2D tex;   // the children, rendered at a scaled size

in vec2 uv;

layout(location = 0) out vec4 fragColor;

void main() {
    ivec2 size = textureSize(tex, 0);
    vec2 cells = uv * vec2(size);
    ivec2 texel = clamp(ivec2(floor(cells)), ivec2(0), size - 1);
    // Screen pixels per block; below about three there is no room for any detail.
    vec2 blockSize = resolution / vec2(size);
    float detail = smoothstep(3.0, 8.0, min(blockSize.x, blockSize.y));
    float blocky = smoothstep(1.5, 3.0, min(blockSize.x, blockSize.y));
    vec3 color = mix(texture(tex, uv).rgb, texelFetch(tex, texel, 0).rgb, blocky);

    vec2 inBlock = fract(cells);
    vec2 edge = min(inBlock, 1.0 - inBlock) * blockSize; // pixels to the block's border
    float bevel = smoothstep(0.0, 1.5, min(edge.x, edge.y));
    float lit = 1.0 + 0.08 * (0.5 - inBlock.y) - 0.04 * (inBlock.x - 0.5); // light from the top left
    color *= mix(1.0, (0.55 + 0.45 * bevel) * lit, detail);
    float scanline = mod(floor(uv.y * resolution.y), 2.0);
    color *= mix(1.0, mix(0.92, 1.0, scanline), detail);

    fragColor = vec4(color, 1.0);
}
