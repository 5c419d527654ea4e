#version 410 core
// The invitation: polished brass shapes turning in front of the forest panorama, mirroring it,
// with the invitation text running across the screen on a sine wave.

uniform vec3 iResolution;  // viewport size in pixels; z is 0
uniform float iGlobalTime; // seconds
uniform sampler2D bgTex;   // equirectangular panorama, top row at t = 0
uniform sampler2D envTex;  // the same, small and blurred
uniform sampler2D scrollTex; // one line of white text on black, wraps around

in vec2 uv;

layout(location = 0) out vec4 fragColor;

const float PI = 3.14159265;
const float BEAT = 60.0 / 175.0;
const int MAX_STEPS = 64;
const vec3 SUN = vec3(-0.6788, 0.1296, -0.7228); // where the panorama's sun stands

// Panorama coordinates of a direction; the image's top row is straight up.
vec2 panorama_uv(vec3 d) {
    return vec2(atan(d.x, d.z) / (2.0 * PI), acos(clamp(d.y, -1.0, 1.0)) / PI);
}

mat2 rotation(float a) {
    float c = cos(a), s = sin(a);
    return mat2(c, s, -s, c);
}

float smooth_union(float a, float b, float k) {
    float h = clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
    return mix(b, a, h) - k * h * (1.0 - h);
}

float torus(vec3 p, float major, float minor) {
    return length(vec2(length(p.xz) - major, p.y)) - minor;
}

float rounded_box(vec3 p, vec3 half_size, float radius) {
    vec3 q = abs(p) - half_size;
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0) - radius;
}

// Distances to the three kinds of shapes: x ring, y core, z orbiting drops.
vec3 parts(vec3 p, float t, float pulse) {
    vec3 q = p;
    q.xy *= rotation(t * 0.31);
    q.yz *= rotation(t * 0.23 + 0.6);
    float ring = torus(q, 1.45, 0.2);

    vec3 c = p;
    c.xz *= rotation(-t * 0.5);
    c.xy *= rotation(t * 0.37);
    float core = rounded_box(c, vec3(0.42 + 0.05 * pulse), 0.16);

    float drops = 1e9;
    for (int i = 0; i < 3; ++i) {
        float a = t * 0.8 + float(i) * 2.0944;
        vec3 centre = vec3(cos(a) * 1.0, sin(a * 1.3 + float(i)) * 0.55, sin(a) * 1.0);
        drops = min(drops, length(p - centre) - 0.26);
    }
    return vec3(ring, core, drops);
}

float scene(vec3 p, float t, float pulse) {
    vec3 d = parts(p, t, pulse);
    return smooth_union(smooth_union(d.y, d.z, 0.35), d.x, 0.15);
}

vec3 normal_at(vec3 p, float t, float pulse) {
    const vec2 k = vec2(1.0, -1.0) * 0.0015;
    return normalize(k.xyy * scene(p + k.xyy, t, pulse) + k.yyx * scene(p + k.yyx, t, pulse) +
                     k.yxy * scene(p + k.yxy, t, pulse) + k.xxx * scene(p + k.xxx, t, pulse));
}

vec3 shade(vec3 p, vec3 rd, float t, float pulse) {
    vec3 n = normal_at(p, t, pulse);
    vec3 r = reflect(rd, n);
    vec3 d = parts(p, t, pulse);
    // Brass for the ring, pale gold for the core, chrome for the drops.
    vec3 tint = vec3(1.0, 0.72, 0.38);
    if (d.y < d.x && d.y < d.z) {
        tint = vec3(1.0, 0.88, 0.62);
    } else if (d.z < d.x) {
        tint = vec3(0.92, 0.95, 1.0);
    }
    vec3 mirror = mix(texture(envTex, panorama_uv(r)).rgb, texture(bgTex, panorama_uv(r)).rgb, 0.55);
    vec3 ambient = texture(envTex, panorama_uv(n)).rgb;
    float fresnel = pow(1.0 - max(dot(n, -rd), 0.0), 5.0);
    float highlight = pow(max(dot(r, SUN), 0.0), 90.0);
    vec3 color = tint * (mirror * (0.75 + 0.25 * fresnel) + ambient * 0.12);
    color += vec3(1.0, 0.85, 0.6) * highlight * 2.0;
    return color;
}

// Where the camera ray meets the bounding sphere of the shapes; x < 0 when it misses.
vec2 bounds(vec3 ro, vec3 rd, float radius) {
    float b = dot(ro, rd);
    float c = dot(ro, ro) - radius * radius;
    float h = b * b - c;
    if (h < 0.0) {
        return vec2(-1.0);
    }
    h = sqrt(h);
    return vec2(-b - h, -b + h);
}

// The text band: returns the text's coverage at this screen point (y up, x in screen heights).
float scroller(vec2 screen, float t) {
    const float band = 0.11;
    float centre = 0.13 + 0.03 * sin(screen.x * 3.1 - t * 2.4);
    float local = (screen.y - centre) / band + 0.5; // 0 at the band's bottom
    if (local < 0.0 || local > 1.0) {
        return 0.0;
    }
    vec2 size = vec2(textureSize(scrollTex, 0));
    float texels = screen.x / band * size.y + t * 260.0;
    // The image's top row is at t = 0, the band's top at local = 1.
    return texture(scrollTex, vec2(texels / size.x, 1.0 - local)).r;
}

void main() {
    float aspect = iResolution.x / max(iResolution.y, 1.0);
    vec2 p = (uv - 0.5) * vec2(aspect, 1.0);
    float t = iGlobalTime;
    float pulse = exp(-fract(t / BEAT) * 4.0);

    // Camera circling the shapes, looking a little up so the tree line sits low.
    float orbit = t * 0.12;
    vec3 ro = vec3(sin(orbit) * 6.2, 0.2 + 0.25 * sin(t * 0.21), cos(orbit) * 6.2);
    vec3 forward = normalize(vec3(0.0, 0.75, 0.0) - ro);
    vec3 right = normalize(cross(forward, vec3(0.0, 1.0, 0.0)));
    vec3 up = cross(right, forward);
    vec3 rd = normalize(forward * 1.7 + right * p.x + up * p.y);

    vec3 color = texture(bgTex, panorama_uv(rd)).rgb;

    vec2 span = bounds(ro, rd, 2.1);
    if (span.y > 0.0) {
        float travelled = max(span.x, 0.0);
        bool hit = false;
        for (int i = 0; i < MAX_STEPS; ++i) {
            float d = scene(ro + rd * travelled, t, pulse);
            if (d < 0.001 * travelled) {
                hit = true;
                break;
            }
            travelled += d;
            if (travelled > span.y) {
                break;
            }
        }
        // Shaded once after the march: inside the loop a software rasterizer pays for the
        // shading on every step of every pixel.
        if (hit) {
            color = shade(ro + rd * travelled, rd, t, pulse);
        }
    }

    // Text with a soft dark shadow behind it for contrast against the sky.
    vec2 screen = vec2(uv.x * aspect, uv.y);
    float shadow = scroller(screen + vec2(-0.006, 0.008), t);
    float text = scroller(screen, t);
    color *= 1.0 - 0.6 * shadow;
    vec3 ink = mix(vec3(1.0, 0.62, 0.2), vec3(1.0, 0.95, 0.8), uv.y * 4.0 - 0.4);
    color = mix(color, ink, text);

    float vignette = smoothstep(1.3, 0.35, length(p * vec2(0.85, 1.2)));
    color *= 0.35 + 0.65 * vignette;
    fragColor = vec4(color, 1.0);
}
