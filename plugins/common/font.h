/* A 5x7 pixel font for the printable ASCII characters, for the labels of
 * the bundled plugins: axes, scales and readings. A glyph takes a cell of
 * FONT_ADVANCE x FONT_LINE pixels at scale 1. */
#ifndef TRELLION_FONT_H
#define TRELLION_FONT_H

enum { FONT_WIDTH = 5, FONT_HEIGHT = 7, FONT_ADVANCE = 6, FONT_LINE = 9 };

/* The glyph's seven rows, top first; bit 4 of a row is its left pixel.
 * Characters outside ' '..'~' show as '?'. */
const unsigned char *font_glyph(char c);

/* Draws `text` with its top left corner at (x, y) by calling
 * fill(target, x, y, scale, scale, colour) for every pixel of every glyph:
 * the canvas and the surface bring their own fill. */
void draw_font_text(void (*fill)(void *target, int x, int y, int w, int h, unsigned long colour),
                    void *target, int x, int y, int scale, const char *text, unsigned long colour);

/* Width in pixels of `text` at `scale`, without the last column of space. */
int font_text_width(const char *text, int scale);

#endif
