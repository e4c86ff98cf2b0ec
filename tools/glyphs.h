// glyphs.h: our letter shapes, drawn as strokes on a small grid and shared by both fonts.
#ifndef KAVIX_TOOLS_GLYPHS_H
#define KAVIX_TOOLS_GLYPHS_H

#include <vector>

// The grid: x grows to the right from 0; y grows downwards from the top of the capitals.
constexpr int GRID_CAP_TOP = 0;
constexpr int GRID_X_HEIGHT = 3;
constexpr int GRID_BASELINE = 8;
constexpr int GRID_DESCENT = 11;   // lowest row of g, j, p, q, y
constexpr int GRID_SPACE_WIDTH = 3; // the space has no strokes, only this width

constexpr int FIRST_CHAR = 32;
constexpr int LAST_CHAR = 126;

struct GridPoint {
    int x, y;
};

// A stroke is a polyline; a stroke of one point is a dot.
using Stroke = std::vector<GridPoint>;

struct GlyphShape {
    std::vector<Stroke> strokes;
    int right;  // the largest x of the strokes (GRID_SPACE_WIDTH - 1 for the space)
};

// Called by the font renderer for every character from FIRST_CHAR to LAST_CHAR.
GlyphShape glyph_shape(int c);

#endif
