// Paints every image of the demo from code: the text cards and the conveyor strip that the tone
// mapping pass lays over the picture, the bloom's lens dirt, the forest panorama with its blurred
// environment version, and the invitation scroller. Run from the repository root; writes into
// assets/. The output is the same on every run.

#include "bitmap_font.hpp"
#include "image_files.hpp"
#include "raster.hpp"

#include "platform/fatal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using raster::clamp01;
using raster::Edge;
using raster::mix;
using raster::PI;
using raster::Picture;
using raster::Plane;
using raster::Rgb;
using raster::smoothstep;

namespace {

// The cards cover the whole letterboxed frame (aspect about 2.39) so the tone mapping pass can
// sample them with its own texture coordinates.
constexpr int CARD_WIDTH = 1920;
constexpr int CARD_HEIGHT = 804;

// Stops must be in ascending order of position. Positions before the first or after the last take
// the end colours. Between two stops the colour is interpolated linearly: in the title fill, t =
// 0.475 lies halfway between the stops at 0.45 and 0.5.
struct Gradient {
    std::vector<std::pair<double, Rgb>> stops;

    Rgb operator()(double t) const {
        if (t <= stops.front().first) {
            return stops.front().second;
        }
        for (std::size_t i = 1; i < stops.size(); ++i) {
            if (t <= stops[i].first) {
                const auto& [t0, c0] = stops[i - 1];
                const auto& [t1, c1] = stops[i];
                return mix(c0, c1, (t - t0) / (t1 - t0));
            }
        }
        return stops.back().second;
    }
};

// A strength or alpha of zero switches a layer off; paint_text composites wide glow, glow, outline
// and fill in that order.
struct TextLook {
    bitmap_font::Style style;
    int spacing = 2;
    Rgb wide_glow;
    double wide_glow_radius = 40.0;
    double wide_glow_strength = 0.0;
    Rgb glow;
    double glow_radius = 8.0;
    double glow_strength = 0.0;
    Rgb outline;
    double outline_radius = 2.5;
    double outline_alpha = 0.0;
    Gradient fill; // over the text's height, 0 at the top
};

// Pixel box of the drawn text, with the slant's lean included in width.
struct Placement {
    double left, top, width, height;
};

// Draws one line of text centred on (centre_x, centre_y) with its glows and outline.
Placement paint_text(Picture& picture, const std::string& text, const TextLook& look,
                     double centre_x, double centre_y) {
    const auto line = bitmap_font::layout(text, look.spacing);
    const double width = bitmap_font::line_width(line, look.style);
    const double height = bitmap_font::line_height(look.style);
    const double lean = look.style.slant * bitmap_font::ROWS * look.style.cell;
    // Centring includes the lean so slanted text sits visually centred. Rounding to whole pixels
    // puts cell edges on pixel boundaries when the cell size is a whole number.
    const double left = std::round(centre_x - (width + lean) / 2.0);
    const double top = std::round(centre_y - height / 2.0);
    // The mask matches the picture's size because the layer loop reads it at every picture pixel.
    Plane mask(picture.width, picture.height);
    bitmap_font::draw(mask, line, left, top, look.style);

    // Composites one colour over the picture with alpha clamp(coverage × strength). Strengths
    // above 1 saturate the blurred halo near the text: at strength 2 a coverage of 0.5 is already
    // opaque.
    const auto layer = [&](const Plane& coverage, double strength,
                           const std::function<Rgb(int, int)>& colour) {
        raster::for_each_row(picture.height, [&](int y) {
            for (int x = 0; x < picture.width; ++x) {
                const double a = clamp01(coverage.at(x, y) * strength);
                if (a > 0.0) {
                    picture.over(x, y, colour(x, y), a);
                }
            }
        });
    };
    if (look.wide_glow_strength > 0.0) {
        layer(raster::blur(mask, look.wide_glow_radius), look.wide_glow_strength,
              [&](int, int) { return look.wide_glow; });
    }
    if (look.glow_strength > 0.0) {
        layer(raster::blur(mask, look.glow_radius), look.glow_strength,
              [&](int, int) { return look.glow; });
    }
    if (look.outline_alpha > 0.0) {
        // Tripling the thin blurred edge makes it saturate into a dark rim; outline_alpha 0.7
        // gives a strength of 2.1.
        layer(raster::blur(mask, look.outline_radius), 3.0 * look.outline_alpha,
              [&](int, int) { return look.outline; });
    }
    // The fill position runs from 0 at the top of the cell box to 1 at its bottom, measured at
    // pixel centres.
    layer(mask, 1.0, [&](int, int y) { return look.fill((y + 0.5 - top) / height); });
    return {left, top, width + lean, height};
}

// A thin horizontal rule that fades out towards both ends.
void paint_rule(Picture& picture, double centre_x, double y, double half_length, double thickness,
                Rgb colour, double alpha) {
    // Rows within three thicknesses of y are painted, where the Gaussian across the rule has
    // fallen below e^-9.
    for (int py = static_cast<int>(y - thickness * 3); py <= static_cast<int>(y + thickness * 3);
         ++py) {
        const double dy = (py + 0.5 - y) / thickness;
        const double across = std::exp(-dy * dy);
        for (int px = static_cast<int>(centre_x - half_length);
             px <= static_cast<int>(centre_x + half_length); ++px) {
            // along is 1 at the centre and 0 at both ends; the smoothstep keeps full alpha only
            // where along ≥ 0.6, the middle 0.4 of each half-length, and fades the rest.
            const double along = 1.0 - std::abs(px + 0.5 - centre_x) / half_length;
            picture.over(px, py, colour, alpha * across * smoothstep(0.0, 0.6, along));
        }
    }
}

void make_title() {
    Picture card(CARD_WIDTH, CARD_HEIGHT);
    TextLook look;
    look.style = {.cell = 20.0, .slant = 0.0, .weight = 0.06, .softness = 0.08};
    look.wide_glow = {1.0, 0.45, 0.12};
    look.wide_glow_radius = 48.0;
    look.wide_glow_strength = 2.0;
    look.glow = {1.0, 0.78, 0.45};
    look.glow_radius = 7.0;
    look.glow_strength = 0.9;
    look.outline = {0.08, 0.03, 0.0};
    look.outline_alpha = 0.7;
    look.fill = {{{0.0, {1.0, 1.0, 0.96}},
                  {0.45, {1.0, 0.94, 0.78}},
                  {0.5, {1.0, 0.78, 0.42}},
                  {1.0, {1.0, 0.62, 0.25}}}};
    const auto placed = paint_text(card, "QUILLARINE", look, CARD_WIDTH / 2.0, CARD_HEIGHT / 2.0);
    const Rgb gold{1.0, 0.8, 0.45};
    // The two rules sit 34 pixels above and below the text box, each 1.1 times the text width
    // long.
    paint_rule(card, CARD_WIDTH / 2.0, placed.top - 34.0, placed.width * 0.55, 1.6, gold, 0.9);
    paint_rule(card, CARD_WIDTH / 2.0, placed.top + placed.height + 34.0, placed.width * 0.55, 1.6,
               gold, 0.9);
    image_files::write_png("assets/title.png", card);
}

void make_brastovel() {
    Picture card(CARD_WIDTH, CARD_HEIGHT);
    TextLook look;
    look.style = {.cell = 22.0, .slant = 0.14, .weight = 0.08, .softness = 0.08};
    look.wide_glow = {1.0, 0.3, 0.05};
    look.wide_glow_radius = 56.0;
    look.wide_glow_strength = 2.2;
    look.glow = {1.0, 0.55, 0.15};
    look.glow_radius = 9.0;
    look.glow_strength = 0.8;
    look.outline = {0.1, 0.04, 0.0};
    look.outline_alpha = 0.85;
    // Polished brass: a bright upper half, a dark reflected horizon, a warm lower half.
    look.fill = {{{0.0, {1.0, 0.95, 0.74}},
                  {0.38, {0.95, 0.72, 0.32}},
                  {0.5, {0.5, 0.28, 0.08}},
                  {0.56, {0.82, 0.56, 0.22}},
                  {1.0, {1.0, 0.84, 0.48}}}};
    const auto placed =
        paint_text(card, "BRASTOVEL", look, CARD_WIDTH / 2.0, CARD_HEIGHT / 2.0 - 20.0);

    // Embers rising from the lettering, thinning out with height.
    raster::Random random(0xB7A5);
    for (int i = 0; i < 140; ++i) {
        const double x = random.uniform(placed.left, placed.left + placed.width);
        // The exponent 1.6 pushes rise towards 0, so more embers stay close to the lettering.
        const double rise = std::pow(random.uniform(), 1.6);
        // Embers start 30% of the way down the text and rise up to 230 pixels. Higher ones shrink
        // to half size and fade linearly to nothing.
        const double y = placed.top + placed.height * 0.3 - rise * 230.0;
        const double radius = random.uniform(1.2, 3.6) * (1.0 - 0.5 * rise);
        const double brightness = (1.0 - rise) * random.uniform(0.5, 1.0);
        const Rgb colour = mix(Rgb{1.0, 0.35, 0.05}, Rgb{1.0, 0.85, 0.4}, random.uniform());
        // Each ember covers four radii each way. A tight core exp(−1.5 d²) is combined with a
        // faint wide halo 0.25 exp(−0.15 d²), which at d = 4 is still about 0.023.
        for (int py = static_cast<int>(y - radius * 4); py <= static_cast<int>(y + radius * 4);
             ++py) {
            for (int px = static_cast<int>(x - radius * 4); px <= static_cast<int>(x + radius * 4);
                 ++px) {
                const double dx = (px + 0.5 - x) / radius, dy = (py + 0.5 - y) / radius;
                const double d2 = dx * dx + dy * dy;
                card.over(px, py, colour,
                          brightness * (std::exp(-d2 * 1.5) + 0.25 * std::exp(-d2 * 0.15)));
            }
        }
    }
    image_files::write_png("assets/brastovel.png", card);
}

void make_brastovel_english() {
    // Sits in the lower third so that it can be shown under the group name.
    Picture card(CARD_WIDTH, CARD_HEIGHT);
    TextLook look;
    look.style = {.cell = 8.0, .slant = 0.14, .weight = 0.08, .softness = 0.1};
    look.spacing = 2;
    look.glow = {1.0, 0.5, 0.15};
    look.glow_radius = 10.0;
    look.glow_strength = 0.9;
    look.outline = {0.08, 0.03, 0.0};
    look.outline_alpha = 0.6;
    look.outline_radius = 1.5;
    look.fill = {{{0.0, {1.0, 0.96, 0.86}}, {1.0, {1.0, 0.8, 0.55}}}};
    // 0.74 × 804 ≈ 595, the vertical centre of the text.
    const double y = CARD_HEIGHT * 0.74;
    const auto placed = paint_text(card, "- THE BRASS STOVE -", look, CARD_WIDTH / 2.0, y);
    paint_rule(card, CARD_WIDTH / 2.0, placed.top + placed.height + 18.0, placed.width * 0.6, 1.2,
               {1.0, 0.7, 0.35}, 0.7);
    image_files::write_png("assets/brastovel_english.png", card);
}

void make_end() {
    Picture card(CARD_WIDTH, CARD_HEIGHT);
    TextLook look;
    look.style = {.cell = 24.0, .slant = 0.0, .weight = 0.06, .softness = 0.08};
    look.wide_glow = {0.25, 0.55, 1.0};
    look.wide_glow_radius = 60.0;
    look.wide_glow_strength = 1.8;
    look.glow = {0.65, 0.85, 1.0};
    look.glow_radius = 8.0;
    look.glow_strength = 0.8;
    look.outline = {0.0, 0.02, 0.06};
    look.outline_alpha = 0.6;
    look.fill = {{{0.0, {1.0, 1.0, 1.0}}, {1.0, {0.78, 0.9, 1.0}}}};
    const auto placed = paint_text(card, "THE END", look, CARD_WIDTH / 2.0, CARD_HEIGHT / 2.0);
    paint_rule(card, CARD_WIDTH / 2.0, placed.top + placed.height + 40.0, placed.width * 0.7, 1.4,
               {0.7, 0.88, 1.0}, 0.8);
    image_files::write_png("assets/end.png", card);
}

// Noise that tiles over the given width.
double tiling_fbm(double x, double period, double y, double frequency, int octaves,
                  std::uint32_t seed) {
    // Maps x onto a circle whose circumference equals frequency in noise space, so x = 0 and x =
    // period land on the same point and the noise joins seamlessly across the strip's width.
    const double angle = x / period * 2.0 * PI;
    const double r = frequency / (2.0 * PI);
    return raster::fbm(std::cos(angle) * r, std::sin(angle) * r, y, octaves, seed);
}

// A conveyor belt with hazard chevrons between two bolted rails; tiles horizontally.
void make_conveyor() {
    constexpr int width = 2048, height = 256;
    Picture strip(width, height);
    // Upper rail spans 34 to 60 and lower rail 196 to 222, framing the belt from 60 to 196; the
    // shadow band 30 to 226 reaches slightly past both.
    const double rail_top[2] = {34.0, 196.0};
    constexpr double rail_height = 26.0;
    constexpr double belt_top = 60.0, belt_bottom = 196.0;
    constexpr double mid = (belt_top + belt_bottom) / 2.0;
    // 128 and the joint spacing of 256 both divide 2048, so the chevrons (16) and joints (8)
    // repeat exactly where the strip wraps.
    constexpr double chevron_period = 128.0, chevron_width = 54.0, chevron_lean = 0.75;

    // A soft shadow under the whole strip.
    Plane shadow(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            shadow.at(x, y) = (y >= 30 && y < 226) ? 1.0f : 0.0f;
        }
    }
    // Wrapping keeps the shadow continuous across the horizontal seam.
    shadow = raster::blur(shadow, 10.0, Edge::Wrap);

    raster::for_each_row(height, [&](int y) {
        const double py = y + 0.5;
        for (int x = 0; x < width; ++x) {
            const double px = x + 0.5;
            strip.over(x, y, {0.0, 0.0, 0.0}, 0.55 * shadow.at(x, y));
            // The strip's width is the noise period, so the grime also joins at the seam.
            const double grime = tiling_fbm(px, width, py * 0.04, 48.0, 5, 31);

            if (py >= belt_top && py < belt_bottom) {
                // Chevrons pointing along the direction of travel (to the right).
                const double offset = (belt_bottom - belt_top) / 2.0 - std::abs(py - mid);
                // fmod keeps the sign of a negative argument, so u is wrapped back into [0, 128).
                double u = std::fmod(px - offset * chevron_lean, chevron_period);
                if (u < 0.0) {
                    u += chevron_period;
                }
                // edge is the distance to the nearer side of the stripe, so clamp01(edge + 0.5)
                // gives one-pixel anti-aliased sides; at u = 0 the stripe is half on.
                const double edge = std::min(u, chevron_width - u);
                const double stripe = clamp01(edge + 0.5) * (u < chevron_width + 1.0 ? 1.0 : 0.0);
                Rgb colour = mix(Rgb{0.07, 0.07, 0.08}, Rgb{1.0, 0.66, 0.08}, stripe);
                // Worn paint and dirt, darker towards the belt's edges.
                const double wear = smoothstep(0.15, 0.55, grime);
                colour = mix(colour, Rgb{0.12, 0.1, 0.08}, wear * 0.55 * stripe);
                const double edge_shade =
                    smoothstep(0.0, 10.0, std::min(py - belt_top, belt_bottom - py));
                colour = colour * (0.55 + 0.45 * edge_shade) * (0.9 + 0.15 * grime);
                // Belt joints every 256 pixels.
                const double joint = std::fmod(px, 256.0);
                if (joint < 3.0) {
                    colour = colour * 0.35;
                }
                strip.over(x, y, colour, 1.0);
            }
            for (const double top : rail_top) {
                if (py >= top && py < top + rail_height) {
                    const double t = (py - top) / rail_height;
                    // A rounded steel profile: bright upper lip, dark underside.
                    Rgb steel =
                        mix(Rgb{0.85, 0.87, 0.9}, Rgb{0.32, 0.34, 0.38}, smoothstep(0.1, 0.9, t));
                    steel = steel * (0.85 + 0.15 * grime);
                    if (t < 0.12) {
                        steel = mix(Rgb{1.0, 1.0, 1.0}, steel, t / 0.12);
                    }
                    // Anti-aliases the rail's top and bottom edges.
                    double alpha = clamp01(std::min(py - top, top + rail_height - py) + 0.5);
                    strip.over(x, y, steel, alpha);
                    // Bolts, one every 128 pixels, offset on the lower rail.
                    const double bolt_x = std::fmod(px + (top > 100.0 ? 64.0 : 0.0), 128.0) - 64.0;
                    const double bolt_y = py - (top + rail_height / 2.0);
                    const double d = std::sqrt(bolt_x * bolt_x + bolt_y * bolt_y);
                    if (d < 7.5) {
                        // y grows downwards, so light is highest where bolt_x + bolt_y is negative
                        // and each bolt looks lit from the upper left.
                        const double light = clamp01(0.55 - (bolt_x + bolt_y) / 12.0);
                        const Rgb bolt = mix(Rgb{0.2, 0.21, 0.24}, Rgb{0.95, 0.96, 1.0}, light);
                        // The bolt's edge is anti-aliased over the last pixel of its 7.5-pixel
                        // radius.
                        strip.over(x, y, bolt, clamp01(7.5 - d));
                    }
                }
            }
        }
    });
    image_files::write_png("assets/conveyor.png", strip);
}

// Lens dirt for the bloom: mostly black, with soft smudges, out-of-focus dust rings and specks.
void make_dirt() {
    constexpr int width = 1920, height = 1080;
    Picture dirt(width, height);
    raster::Random random(0xD1A7);

    raster::for_each_row(height, [&](int y) {
        for (int x = 0; x < width; ++x) {
            const double smear = raster::fbm(x / 260.0, y / 260.0, 0.0, 5, 77);
            // The base is a near-black floor of 0.012, raised by up to 0.05 where the broad noise
            // smear is strong.
            const double v = 0.012 + 0.05 * smoothstep(0.0, 0.7, smear);
            dirt.over(x, y, {v, v * 0.97, v * 0.92}, 1.0);
        }
    });

    // Adds light with add rather than over, so overlapping smudges, rings and specks build up. The
    // reach of 2.2 radii plus 2 pixels is clamped to the image, so splats near or past an edge are
    // cut off.
    const auto splat = [&](double cx, double cy, double radius, Rgb colour,
                           const std::function<double(double)>& profile) {
        const int reach = static_cast<int>(radius * 2.2) + 2;
        for (int y = std::max(0, static_cast<int>(cy) - reach);
             y < std::min(height, static_cast<int>(cy) + reach); ++y) {
            for (int x = std::max(0, static_cast<int>(cx) - reach);
                 x < std::min(width, static_cast<int>(cx) + reach); ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / radius;
                const double w = profile(d);
                if (w > 0.0) {
                    dirt.add(x, y, colour * w);
                }
            }
        }
    };
    // Each call consumes one random draw; warm in [−1, 1] raises red by up to 12% and lowers blue
    // by up to 15%, or the reverse.
    const auto tint = [&](double strength) {
        const double warm = random.uniform(-1.0, 1.0);
        return Rgb{strength * (1.0 + 0.12 * warm), strength, strength * (1.0 - 0.15 * warm)};
    };

    for (int i = 0; i < 70; ++i) { // broad smudges
        const double x = random.uniform(0, width), y = random.uniform(0, height);
        const double radius = random.uniform(40.0, 240.0);
        splat(x, y, radius, tint(random.uniform(0.02, 0.09)),
              [](double d) { return std::exp(-d * d * 2.0); });
    }
    for (int i = 0; i < 55; ++i) { // out-of-focus dust: discs with a brighter rim
        const double x = random.uniform(0, width), y = random.uniform(0, height);
        const double radius = random.uniform(8.0, 46.0);
        const double strength = random.uniform(0.05, 0.2);
        // Zero beyond 1.05 radii. The disc is full up to about 0.917 radii and falls to zero at 1.
        // Inside, brightness runs from 0.45 at the centre to full near 0.97 radii, which makes the
        // rim.
        splat(x, y, radius, tint(strength), [](double d) {
            if (d > 1.05) {
                return 0.0;
            }
            const double disc = clamp01((1.0 - d) * 12.0);
            return disc * (0.45 + 0.55 * smoothstep(0.6, 0.97, d));
        });
    }
    for (int i = 0; i < 700; ++i) { // specks
        const double x = random.uniform(0, width), y = random.uniform(0, height);
        const double radius = random.uniform(0.6, 2.6);
        splat(x, y, radius, tint(random.uniform(0.15, 0.8)),
              [](double d) { return std::exp(-d * d * 1.6); });
    }
    // Each fibre walks 80 to 260 unit steps, turning by up to 0.12 radians per step and leaving a
    // 0.9-pixel splat at every step.
    for (int i = 0; i < 10; ++i) { // fibres: short wandering threads
        double x = random.uniform(0, width), y = random.uniform(0, height);
        double heading = random.uniform(0.0, 2.0 * PI);
        const int steps = static_cast<int>(random.uniform(80.0, 260.0));
        const Rgb colour = tint(random.uniform(0.04, 0.12));
        for (int s = 0; s < steps; ++s) {
            heading += random.uniform(-0.12, 0.12);
            x += std::cos(heading);
            y += std::sin(heading);
            splat(x, y, 0.9, colour, [](double d) { return std::exp(-d * d * 2.0); });
        }
    }
    // Alpha is dropped, which is harmless because the base layer made every pixel opaque.
    image_files::write_jpeg("assets/dirt.jpg", dirt, 90);
}

// The panorama: an equirectangular view from a clearing at golden hour, sky over hazy ridges
// and rows of conifers. Left and right edges meet, so it wraps around.
namespace forest {

// Rows are listed from far to near; panorama() paints them in this order, so each nearer row
// covers the ones before it.
struct TreeRow {
    double base; // elevation of the row's foot, radians
    int count;   // trees around the full circle
    // Tree heights in radians of elevation above the row's foot.
    double min_height, max_height;
    Rgb colour;
    // How far the row's colour is mixed towards the haze colour.
    double haze;
    std::uint32_t seed;
    double presence = 1.0; // share of the slots that hold a tree
};

const TreeRow ROWS[] = {
    {0.002, 1300, 0.008, 0.02, {0.31, 0.4, 0.44}, 0.5, 11},
    {-0.012, 780, 0.018, 0.042, {0.17, 0.26, 0.26}, 0.32, 12},
    {-0.034, 380, 0.045, 0.1, {0.075, 0.135, 0.105}, 0.14, 13},
    {-0.085, 110, 0.1, 0.26, {0.028, 0.052, 0.034}, 0.03, 14, 0.55},
};

// The sun sits at 0.62 of a full turn in azimuth and 0.13 radians above the horizon.
const double SUN_AZIMUTH = 0.62 * 2.0 * PI;
const double SUN_ELEVATION = 0.13;

struct Vec3 {
    double x, y, z;
};

Vec3 direction(double azimuth, double elevation) {
    // Azimuth 0 looks along +z with y up, so elevation alone sets d.y.
    return {std::cos(elevation) * std::sin(azimuth), std::sin(elevation),
            std::cos(elevation) * std::cos(azimuth)};
}

double dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Horizon haze, warmer towards the sun.
Rgb haze_colour(double azimuth) {
    // The fourth power narrows the warm lobe towards the sun; facing away, the cosine clamps to 0
    // and the mix stays at 0.35.
    const double towards_sun = std::pow(std::max(0.0, std::cos(azimuth - SUN_AZIMUTH)), 4.0);
    return mix(Rgb{0.78, 0.78, 0.78}, Rgb{1.0, 0.8, 0.55}, 0.35 + 0.65 * towards_sun);
}

Rgb sky(double azimuth, double elevation) {
    const Vec3 d = direction(azimuth, elevation);
    const Vec3 sun = direction(SUN_AZIMUTH, SUN_ELEVATION);
    // Below the horizon h is 0 and the base colour is pure haze. Above it, it turns light blue by
    // 0.35 radians, then deepens towards 1.45.
    const double h = std::max(elevation, 0.0);
    Rgb colour = mix(haze_colour(azimuth), Rgb{0.48, 0.64, 0.86}, smoothstep(0.0, 0.35, h));
    colour = mix(colour, Rgb{0.14, 0.27, 0.56}, smoothstep(0.25, 1.45, h));

    const double c = std::max(0.0, dot(d, sun));
    // A broad glow (power 5) and a tight one (power 90) around the sun.
    colour = colour + Rgb{1.0, 0.72, 0.42} * (0.22 * std::pow(c, 5.0) + 0.55 * std::pow(c, 90.0));

    if (elevation > 0.0) {
        // Clouds on a flat layer overhead, lit from the low sun.
        const double lift = d.y + 0.07;
        const double qx = d.x / lift * 0.8, qz = d.z / lift * 0.8;
        const double n = raster::fbm(qx, qz, 0.0, 6, 5);
        const double s = raster::fbm(qx + sun.x * 0.12, qz + sun.z * 0.12, 0.0, 6, 5);
        const double cover = smoothstep(-0.02, 0.42, n) * smoothstep(0.0, 0.1, elevation);
        // The second sample is shifted towards the sun, so n − s acts as a slope along the light:
        // clouds thinning towards the sun come out brighter.
        const double light = clamp01(0.55 + (n - s) * 5.0);
        Rgb cloud = mix(Rgb{0.42, 0.43, 0.54}, Rgb{1.0, 0.9, 0.8}, light);
        cloud = cloud + Rgb{1.0, 0.55, 0.25} * (0.5 * std::pow(c, 8.0));
        colour = mix(colour, cloud, cover * 0.92);
    }
    // The disc is solid within 0.017 radians of the sun's centre and fades out by 0.022.
    const double disc = smoothstep(std::cos(0.022), std::cos(0.017), dot(d, sun));
    return mix(colour, Rgb{1.0, 0.97, 0.88}, disc);
}

// Coverage of a conifer row at this direction, with the relative height of the hit (0 foot).
bool in_tree_row(const TreeRow& row, double azimuth, double elevation, double& relative_height) {
    // rise is measured from the row's foot, in radians.
    const double rise = elevation - row.base;
    if (rise < 0.0) {
        relative_height = 0.0;
        // Every row covers everything below its foot, so the nearest row's colour, or the ground,
        // ends up filling the bottom of the panorama.
        return true; // the row's own undergrowth fills everything below its foot
    }
    if (rise > row.max_height) {
        return false;
    }
    // Each of count slots may hold one tree; presence decides whether it does.
    const double cell_width = 2.0 * PI / row.count;
    const double slot = azimuth / cell_width;
    const int centre = static_cast<int>(std::floor(slot));
    // A thin, noisy strip of undergrowth 0.0025 to 0.0045 radians high runs along the foot of
    // every row.
    const double undergrowth =
        0.0025 + 0.002 * raster::ring_fbm(azimuth, row.count * 0.7, 3, row.seed);
    if (rise < undergrowth) {
        relative_height = rise / row.max_height;
        return true;
    }
    // A tree can reach past its own slot. In the nearest row a 0.26-radian tree is up to about
    // 0.068 radians wide each side against a 0.057-radian slot, plus up to 0.45 slots of jitter,
    // so three slots each way covers it.
    for (int i = centre - 3; i <= centre + 3; ++i) {
        // The hash uses the wrapped index while position uses the unwrapped i. A tree just left of
        // azimuth 0 is therefore the same one seen just below 2π, and the panorama's edges meet.
        const int index = ((i % row.count) + row.count) % row.count;
        // Keys 1 to 4 give each tree its own jitter, height, tier phase and presence test from one
        // seed.
        if (raster::hash01(index, 4, 0, row.seed) >= row.presence) {
            continue;
        }
        const double jitter = raster::hash01(index, 1, 0, row.seed) - 0.5;
        const double tree_height =
            mix(row.min_height, row.max_height, raster::hash01(index, 2, 0, row.seed));
        const double position = (i + 0.5 + jitter * 0.9) * cell_width;
        const double y = rise / tree_height;
        if (y >= 1.0) {
            continue;
        }
        // Tiers of drooping branches: each tier widest at its bottom.
        const double tier = std::fmod((1.0 - y) * 6.0 + raster::hash01(index, 3, 0, row.seed), 1.0);
        // The crown tapers to a point at the tip; the bottom tenth gets a small fixed extra width.
        const double half_width =
            tree_height * 0.26 * std::pow(1.0 - y, 0.85) * (0.62 + 0.38 * tier) +
            (y < 0.1 ? tree_height * 0.025 : 0.0);
        // Width is compared directly in azimuth, with no correction for elevation.
        if (std::abs(azimuth - position) < half_width) {
            relative_height = y;
            return true;
        }
    }
    return false;
}

Rgb ground(double azimuth, double elevation) {
    const Vec3 d = direction(azimuth, elevation);
    // Projects the view onto a floor one unit below the eye; clamping −d.y at 0.02 caps depth at
    // 50 near the horizon.
    const double depth = 1.0 / std::max(-d.y, 0.02);
    const double gx = d.x * depth, gz = d.z * depth;
    const double grass = raster::fbm(gx * 9.0, gz * 9.0, 0.0, 4, 41);
    const double patches = raster::fbm(gx * 1.2, gz * 1.2, 3.0, 5, 43);
    Rgb colour = mix(Rgb{0.12, 0.17, 0.06}, Rgb{0.2, 0.26, 0.09}, smoothstep(-0.4, 0.4, grass));
    colour = mix(colour, Rgb{0.13, 0.11, 0.07}, smoothstep(0.15, 0.45, -patches) * 0.7);
    colour = mix(colour, Rgb{0.36, 0.36, 0.14}, smoothstep(0.25, 0.5, patches) * 0.5);
    // Further away the floor sinks into the shade of the trees.
    const double distance_fade = smoothstep(2.0, 9.0, depth);
    return mix(colour, ROWS[3].colour * 1.2, distance_fade);
}

Rgb panorama(double azimuth, double elevation) {
    // Layers are painted back to front and each replaces the colour before it: sky, far ridge,
    // near ridge, tree rows, then ground.
    Rgb colour = sky(azimuth, elevation);
    // Two ranges of far hills in the haze.
    const double far_ridge =
        0.018 + 0.07 * std::pow(0.5 + 0.5 * raster::ring_fbm(azimuth, 6.0, 6, 101), 1.6);
    if (elevation < far_ridge) {
        const double shade = 0.5 + 0.5 * raster::ring_fbm(azimuth, 60.0, 3, 102);
        colour = mix(haze_colour(azimuth), Rgb{0.46, 0.54, 0.68}, 0.45 + 0.1 * shade);
    }
    const double near_ridge =
        0.008 + 0.045 * std::pow(0.5 + 0.5 * raster::ring_fbm(azimuth, 10.0, 6, 201), 1.3);
    if (elevation < near_ridge) {
        const double mist = smoothstep(near_ridge, near_ridge - 0.035, elevation);
        colour = mix(Rgb{0.3, 0.38, 0.47}, haze_colour(azimuth), 0.15 + 0.35 * mist);
    }
    for (const TreeRow& row : ROWS) {
        double y = 0.0;
        if (in_tree_row(row, azimuth, elevation, y)) {
            // Extra haze builds towards each tree's foot: for the first row (haze 0.5), mist is
            // 0.5 at the top and 0.5 + 0.5 × 0.175 = 0.5875 at y = 0.
            const double mist = row.haze + (1.0 - row.haze) * 0.35 * row.haze * (1.0 - y);
            colour = mix(row.colour * (0.9 + 0.2 * y), haze_colour(azimuth), mist);
            // Only below the nearest row's foot does the ground replace the flat undergrowth
            // colour.
            if (&row == &ROWS[3] && elevation < row.base) {
                colour = ground(azimuth, elevation);
            }
        }
    }
    return colour;
}

} // namespace forest

// Renders the panorama with 3x3 samples per pixel.
Picture render_panorama(int width, int height) {
    Picture picture(width, height);
    constexpr int samples = 3;
    raster::for_each_row(height, [&](int y) {
        for (int x = 0; x < width; ++x) {
            Rgb sum;
            for (int j = 0; j < samples; ++j) {
                for (int i = 0; i < samples; ++i) {
                    // Samples sit at the centres of a 3x3 grid inside the pixel. u spans a full
                    // turn of azimuth, so columns 0 and width − 1 are neighbours. v maps the top
                    // row to +π/2 and the bottom to −π/2.
                    const double u = (x + (i + 0.5) / samples) / width;
                    const double v = (y + (j + 0.5) / samples) / height;
                    sum = sum + forest::panorama(u * 2.0 * PI, (0.5 - v) * PI);
                }
            }
            // Averages the nine samples; alpha 1 makes the picture fully opaque.
            picture.over(x, y, sum * (1.0 / (samples * samples)), 1.0);
        }
    });
    return picture;
}

// Box-filters the panorama down by `factor` and blurs it, wrapping around horizontally.
Picture environment_from(const Picture& panorama, int factor, double sigma) {
    // Integer division drops leftover pixels when a side is not a multiple of factor; 4096 × 2048
    // by 8 gives 512 × 256.
    const int width = panorama.width / factor, height = panorama.height / factor;
    Picture result(width, height);
    for (int channel = 0; channel < 3; ++channel) {
        Plane small(width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                double sum = 0.0;
                for (int j = 0; j < factor; ++j) {
                    for (int i = 0; i < factor; ++i) {
                        sum += panorama.pixel(x * factor + i, y * factor + j)[channel];
                    }
                }
                // Each small pixel is the plain mean of its factor × factor source block, done one
                // colour channel at a time.
                small.at(x, y) = static_cast<float>(sum / (factor * factor));
            }
        }
        const Plane blurred = raster::blur(small, sigma, Edge::Wrap);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                result.pixel(x, y)[channel] = blurred.at(x, y);
                // Alpha is set to 1 on every channel pass so the result is opaque.
                result.pixel(x, y)[3] = 1.0f;
            }
        }
    }
    return result;
}

void make_forest() {
    // Rendered once and reused for both outputs, since each frame of 4096 × 2048 pixels costs nine
    // panorama samples per pixel.
    const Picture panorama = render_panorama(4096, 2048);
    image_files::write_jpeg("assets/forest_4k.jpg", panorama, 85);
    image_files::write_jpeg("assets/forest_env.jpg", environment_from(panorama, 8, 2.5), 90);
}

// The invitation, white on black, one line that loops seamlessly when it wraps around.
void make_scroller() {
    const std::string text =
        "BRASTOVEL INVITES YOU TO MARROWFEN 16 * OUT ON THE MISTY FEN * "
        "BRING DEMOS, INTROS, MUSIC AND PIXELS * BONFIRE, BOG COFFEE, GOOD COMPANY * "
        "SEE YOU THERE! * ";
    const bitmap_font::Style style{.cell = 9.5, .slant = 0.0, .weight = 0.08, .softness = 0.1};
    const auto line = bitmap_font::layout(text, 1);
    constexpr int height = 128;
    // One extra cell plus drawing from half a cell in leaves half a cell of margin at both ends,
    // so the gap where the line wraps matches a glyph gap.
    const double text_width = bitmap_font::line_width(line, style) + style.cell;
    // The width is rounded up to a multiple of 16 pixels; the extra pixels widen the wrap gap
    // slightly.
    const int width = static_cast<int>(std::ceil(text_width / 16.0)) * 16;
    if (width > 8192) {
        platform::fatal("The scroller text is too long: " + std::to_string(width) + " pixels");
    }
    Plane ink(width, height);
    bitmap_font::draw(ink, line, style.cell * 0.5,
                      std::round((height - bitmap_font::line_height(style)) / 2.0), style);
    // Wrapping carries the glow across the seam so the loop shows no join.
    const Plane glow = raster::blur(ink, 5.0, Edge::Wrap);
    Picture strip(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Glow adds a third of its value around the letters; the sum is clamped to white.
            const double v = clamp01(ink.at(x, y) + 0.35 * glow.at(x, y));
            strip.over(x, y, {v, v, v}, 1.0);
        }
    }
    // 4:4:4 keeps full-resolution chroma in place of the default 4:2:0.
    image_files::write_jpeg("assets/scroller.jpg", strip, 92, TJSAMP_444);
}

} // namespace

// With arguments, makes only the images whose names contain one of them.
int main(int argc, char** argv) {
    const std::vector<std::string> wanted(argv + 1, argv + argc);
    try {
        // Steps run in this order. A name is only a label for matching and printing, so the forest
        // entry lists both of its files and either one selects it.
        const std::vector<std::pair<const char*, void (*)()>> steps = {
            {"assets/title.png", make_title},
            {"assets/brastovel.png", make_brastovel},
            {"assets/brastovel_english.png", make_brastovel_english},
            {"assets/end.png", make_end},
            {"assets/conveyor.png", make_conveyor},
            {"assets/dirt.jpg", make_dirt},
            {"assets/forest_4k.jpg, assets/forest_env.jpg", make_forest},
            {"assets/scroller.jpg", make_scroller},
        };
        for (const auto& [name, make] : steps) {
            const std::string label = name;
            // With no arguments every step runs. Otherwise a step runs when its label contains any
            // argument as a substring, so "forest" selects both forest images.
            if (!wanted.empty() &&
                std::none_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
                    return label.find(w) != std::string::npos;
                })) {
                continue;
            }
            std::printf("%s\n", name);
            // Flushing shows each name before its possibly long step starts.
            std::fflush(stdout);
            make();
        }
    } catch (const platform::FatalError&) {
        return platform::FATAL_EXIT_STATUS;
    }
    return 0;
}
