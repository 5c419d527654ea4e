/*
 * Keeps a hand-drawn glyph table as rows of '#' and '.', lays strings out into a grid of boolean
 * cells, and rasterises that grid into a float coverage plane. layout() sizes the grid from the
 * glyph widths and spacing, then copies the ink. draw() finds, per pixel, the distance to the
 * nearest inked cell around it and turns that into coverage with a one-pixel anti-aliased edge. It
 * then blurs the result and merges it into the target with max. Glyph lookup is a linear search,
 * and an unlisted character, lowercase included, is fatal.
 */
#pragma once
// A small capital-letter bitmap font, seven cells high, drawn here for the demo's text cards and
// scroller, and the rasteriser that turns a line of it into smooth coverage at any size.

#include "raster.hpp"

#include "platform/fatal.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace bitmap_font {

// The height of every glyph and of the cell grid; at(), layout(), draw() and line_height() all
// index or scale by it.
constexpr int ROWS = 7;

struct Glyph {
    char character;
    std::array<std::string_view, ROWS> rows; // '#' is ink; every row has the glyph's width
};

inline const std::vector<Glyph>& glyphs() {
    // Built once on the first call as a function-local static, so references returned by glyph()
    // stay valid for the rest of the program.
    static const std::vector<Glyph> table = {
        {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
        {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
        {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
        {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
        {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
        {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
        {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'I', {"###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}},
        {'J', {"..###", "...#.", "...#.", "...#.", "#..#.", "#..#.", ".##.."}},
        {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
        {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
        {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
        {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
        {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
        {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
        {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
        {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
        {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
        {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
        {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
        {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
        {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
        {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
        {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
        {'1', {".#.", "##.", ".#.", ".#.", ".#.", ".#.", "###"}},
        {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
        {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
        {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
        {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
        {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
        {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
        {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
        {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
        {' ', {"...", "...", "...", "...", "...", "...", "..."}},
        {'.', {".", ".", ".", ".", ".", ".", "#"}},
        {',', {"..", "..", "..", "..", "..", ".#", "#."}},
        {'!', {"#", "#", "#", "#", "#", ".", "#"}},
        {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
        {'-', {"...", "...", "...", "###", "...", "...", "..."}},
        {':', {".", ".", "#", ".", ".", "#", "."}},
        {'\'', {"#", "#", ".", ".", ".", ".", "."}},
        {'"', {"#.#", "#.#", "...", "...", "...", "...", "..."}},
        {'*', {".....", "#.#.#", ".###.", "#####", ".###.", "#.#.#", "....."}},
        {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
        {'&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}},
        {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
        {'(', {".#", "#.", "#.", "#.", "#.", "#.", ".#"}},
        {')', {"#.", ".#", ".#", ".#", ".#", ".#", "#."}},
    };
    return table;
}

// Compares characters exactly, so 'a' finds nothing even though 'A' exists.
inline const Glyph& glyph(char c) {
    const auto& table = glyphs();
    const auto found =
        std::find_if(table.begin(), table.end(), [c](const Glyph& g) { return g.character == c; });
    if (found == table.end()) {
        platform::fatal(std::string("The bitmap font has no glyph for '") + c + "'");
    }
    return *found;
}

// A line of text laid out on the font's cell grid.
struct CellLine {
    // For empty text this stays 0 and ink stays empty, so at() returns false everywhere.
    int columns = 0;
    // Row-major: cell (column, row) is at index row × columns + column.
    std::vector<bool> ink; // ROWS rows of `columns` cells

    // Out-of-range cells read as empty, so draw() can look one cell past every edge without its
    // own bounds checks.
    bool at(int column, int row) const {
        if (column < 0 || row < 0 || column >= columns || row >= ROWS) {
            return false;
        }
        return ink[static_cast<std::size_t>(row) * columns + column];
    }
};

// Glyphs side by side with `spacing` empty columns between them.
inline CellLine layout(std::string_view text, int spacing = 1) {
    CellLine line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The first pass only measures, using the first row as the glyph's width. For "AB" with
        // spacing 1 the width is 5 + 1 + 5 = 11 columns, with no spacing after the last glyph.
        line.columns += static_cast<int>(glyph(text[i]).rows[0].size());
        if (i + 1 < text.size()) {
            line.columns += spacing;
        }
    }
    line.ink.assign(static_cast<std::size_t>(line.columns) * ROWS, false);
    int x = 0;
    for (const char c : text) {
        const Glyph& g = glyph(c);
        const int width = static_cast<int>(g.rows[0].size());
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < width; ++column) {
                if (g.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] ==
                    '#') {
                    line.ink[static_cast<std::size_t>(row) * line.columns + x + column] = true;
                }
            }
        }
        // After the last glyph x also moves past a spacing, but it is not read again.
        x += width + spacing;
    }
    return line;
}

struct Style {
    // All other fields are measured in cells, so they scale with this one.
    double cell = 10.0;    // pixels per font cell
    double slant = 0.0;    // cells of lean to the right per cell of height
    double weight = 0.06;  // cells of extra ink around every cell
    double softness = 0.1; // blur in cells, rounding the blocky corners
};

// Coverage of the line drawn with its top-left cell corner at (left, top) into a plane.
inline void draw(raster::Plane& target, const CellLine& line, double left, double top,
                 const Style& style) {
    // Horizontal shift in pixels between the bottom and the top of a line; for slant 0.14 and cell
    // 22 it is 0.14 × 7 × 22 = 21.56.
    const double lean = style.slant * ROWS * style.cell;
    // Only pixels within one cell around the slanted text are evaluated, clamped to the target.
    // The margin holds the weight's spread, since coverage ends less than a cell from the ink.
    const int x0 = std::max(0, static_cast<int>(left - style.cell) - static_cast<int>(lean));
    const int x1 =
        std::min(target.width,
                 static_cast<int>(left + (line.columns + 1) * style.cell + std::abs(lean)) + 1);
    const int y0 = std::max(0, static_cast<int>(top - style.cell));
    const int y1 = std::min(target.height, static_cast<int>(top + (ROWS + 1) * style.cell) + 1);
    // The scratch plane has the target's size, so after blurring its values line up index for
    // index with target.values in the merge below.
    raster::Plane ink(target.width, target.height);
    // Each call writes only row y of the scratch plane, so rows do not depend on one another.
    raster::for_each_row(y1 - y0, [&](int row_offset) {
        const int y = y0 + row_offset;
        const double fy = (y + 0.5 - top) / style.cell;
        for (int x = x0; x < x1; ++x) {
            // Subtracting slant × (ROWS − fy) undoes the lean. At the bottom edge (fy = 7) nothing
            // shifts; at the top the pixel maps slant × 7 cells further left, so the ink appears
            // further right and the text leans forward.
            const double fx = (x + 0.5 - left) / style.cell - style.slant * (ROWS - fy);
            const int cx = static_cast<int>(std::floor(fx));
            const int cy = static_cast<int>(std::floor(fy));
            double distance = 1e9;
            // A 3x3 neighbourhood suffices: any cell two away is at least one cell distant, and
            // coverage is already zero once distance exceeds weight + 0.5 / cell.
            for (int j = cy - 1; j <= cy + 1; ++j) {
                for (int i = cx - 1; i <= cx + 1; ++i) {
                    if (!line.at(i, j)) {
                        continue;
                    }
                    // Distance from the point to the unit square of cell (i, j), zero when the
                    // point lies inside it.
                    const double dx = std::max({i - fx, 0.0, fx - (i + 1)});
                    const double dy = std::max({j - fy, 0.0, fy - (j + 1)});
                    distance = std::min(distance, std::sqrt(dx * dx + dy * dy));
                }
            }
            // With weight 0.06 and cell 20, a point inside ink gives 1.7, clamped to 1. At 0.06
            // cells outside it gives 0.5, and 0.025 cells further out it gives 0. The edge is thus
            // a one-pixel ramp centred weight cells outside the cell border.
            ink.at(x, y) =
                static_cast<float>(raster::clamp01((style.weight - distance) * style.cell + 0.5));
        }
    });
    // The blur width in pixels is softness × cell; for softness 0.08 and cell 20 that is 1.6.
    const raster::Plane soft = raster::blur(ink, style.softness * style.cell);
    // Taking the maximum lets several draws into one plane form a union rather than add up beyond
    // full coverage.
    for (std::size_t i = 0; i < target.values.size(); ++i) {
        target.values[i] = std::max(target.values[i], soft.values[i]);
    }
}

inline double line_width(const CellLine& line, const Style& style) {
    // Leaves out the slant's lean; callers that centre slanted text add it themselves.
    return line.columns * style.cell;
}

inline double line_height(const Style& style) {
    return ROWS * style.cell;
}

} // namespace bitmap_font
