#version 410 core
// Exposure, a filmic curve and gamma 2.2, then the show's captions over the picture by the time:
// the group's name and its English subtitle, the title, the conveyor belt strip and the end card.
// Alpha carries the luma that the anti-aliasing pass sorts edges by.

uniform vec2 resolution; // full size, this pass's own
uniform sampler2D tex;   // linear HDR
uniform float exposure;  // stops; 0 leaves the picture as it is
uniform sampler2D titleTex;           // the captions: letterbox-sized, straight alpha, top row at t = 0
uniform sampler2D brastovelTex;
uniform sampler2D endTex;
uniform sampler2D brastovelEnglishTex;
uniform sampler2D conveyorTex; // a strip that repeats sideways
uniform float time;            // seconds into the music

in vec2 uv;

layout(location = 0) out vec4 fragColor;

// The largest finite 16-bit float. The lens pass can brighten light past it, which the target
// may keep as infinity: the brightest light there is, not a colour that the curve's divisions may
// turn into not-a-number.
const float HALF_MAX = 65504.0;

const float BAR = 240.0 / 175.0;
const float TITLE_START = 3.0 * BAR;
const float CONVEYOR_START = 87.771; // two bars of the break
const float CONVEYOR_END = 90.514;
const float END_START = 131.657;

// A toe for deeper blacks, taken on the brightness alone so that dim colours keep their hue, then
// a shoulder per channel that reaches white at 8 and lets bright colours run into white.
vec3 filmic(vec3 x) {
    x = max(x, 0.0);
    float brightness = max(dot(x, vec3(0.2126, 0.7152, 0.0722)), 1e-6);
    x *= brightness / (brightness + 0.05);
    return x * (1.0 + x / 64.0) / (1.0 + x);
}

// 0 before start, 1 between the fades, 0 after end.
float shown(float t, float start, float end, float fadeIn, float fadeOut) {
    return smoothstep(start, start + fadeIn, t) * (1.0 - smoothstep(end - fadeOut, end, t));
}

// A caption drifting slowly towards the viewer while it shows.
vec4 caption(sampler2D image, float since) {
    vec2 at = 0.5 + (uv - 0.5) / (1.0 + 0.006 * since);
    return texture(image, vec2(at.x, 1.0 - at.y));
}

vec3 over(vec3 picture, vec4 layer, float amount) {
    return mix(picture, layer.rgb, clamp(layer.a * amount, 0.0, 1.0));
}

uint mix_bits(uint x) {
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

void main() {
    vec3 hdr = min(texelFetch(tex, ivec2(uv * resolution), 0).rgb, HALF_MAX) * exp2(exposure) * 1.4;
    vec3 color = pow(filmic(hdr), vec3(1.0 / 2.2));

    // Opening: the group's name with its subtitle a beat later, then the title from the fourth
    // bar on, so that it stands through the second half of the opening scene.
    float group = shown(time, 0.5, TITLE_START, 0.9, 0.6);
    float subtitle = shown(time, 1.2, TITLE_START, 0.9, 0.6);
    float title = shown(time, TITLE_START, 10.5, 0.8, 0.9);
    float end = smoothstep(END_START, END_START + 1.5, time);
    // Darken behind the captions so that they read against bright cubes.
    float captions = max(max(group, title), end);
    color *= 1.0 - 0.35 * captions;
    color = over(color, caption(brastovelTex, time - 0.5), group);
    color = over(color, caption(brastovelEnglishTex, time - 0.5), subtitle);
    color = over(color, caption(titleTex, time - TITLE_START), title);
    color = over(color, caption(endTex, time - END_START), end);

    // Conveyor: a belt across the lower part that opens like a shutter, runs two bars, and closes.
    float belt = shown(time, CONVEYOR_START, CONVEYOR_END, 0.12, 0.12);
    vec2 strip = vec2(textureSize(conveyorTex, 0));
    float bandHeight = 0.17 * max(belt, 1e-3);
    float v = (uv.y - 0.2) / bandHeight + 0.5;
    // One strip length is its height times its own shape, in pixels of the frame.
    float stripLength = strip.x / strip.y * 0.17 * resolution.y;
    float u = fract(uv.x * resolution.x / stripLength - (time - CONVEYOR_START) / BAR);
    float onBelt = belt * step(0.0, v) * step(v, 1.0);
    color = over(color, texture(conveyorTex, vec2(u, 1.0 - clamp(v, 0.0, 1.0))), onBelt);

    // Half a step of 8-bit noise, so that the dark gradients do not band on the display.
    uvec2 pixel = uvec2(uv * resolution);
    float noise = float(mix_bits(pixel.x * 0x9E3779B9u ^ mix_bits(pixel.y))) / 4294967295.0;
    color += (noise - 0.5) / 255.0;

    float luma = dot(color, vec3(0.299, 0.587, 0.114));
    fragColor = vec4(color, luma);
}
