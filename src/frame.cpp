// frame.cpp: the frame bracket: the surface each frame is drawn on, and its way onto the screen,
// enlarged by whole pixels in a scaled window or the desktop full screen.
#include "frame.h"

#include "desktop.h"
#include "video.h"
#include "xdesktop.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

unsigned frames_begun = 0; // counted by prepare_to_draw

// ---------------------------------------------------------------------------
// Enlarging a frame by whole pixels
// ---------------------------------------------------------------------------

// One source row, each pixel repeated `scale` times across; Pixel is the storage of one pixel.
template <typename Pixel>
void widen_row(const Pixel *from, Pixel *to, int width, int scale)
{
    for (int x = 0; x < width; x++) {
        Pixel p = from[x];
        for (int k = 0; k < scale; k++)
            *to++ = p;
    }
}

#ifdef __SSE2__
constexpr uintptr_t SSE_ALIGNMENT = 16;

// An enlarged frame is several times larger than the processor's cache: stores that bypass it
// skip reading every line of the destination first. They need aligned addresses.
inline void store_pixels(__m128i *to, __m128i v, bool aligned)
{
    if (aligned)
        _mm_stream_si128(to, v);
    else
        _mm_storeu_si128(to, v);
}

bool is_sse_aligned(const void *p) { return (reinterpret_cast<uintptr_t>(p) & (SSE_ALIGNMENT - 1)) == 0; }
#endif

// The common doubling, four source pixels at a time where the processor has SSE2.
void double_row_32(const uint32_t *from, uint32_t *to, int width)
{
    int x = 0;
#ifdef __SSE2__
    bool aligned = is_sse_aligned(to);
    for (; x + 4 <= width; x += 4) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + x));
        store_pixels(reinterpret_cast<__m128i *>(to + 2 * x), _mm_unpacklo_epi32(p, p), aligned);
        store_pixels(reinterpret_cast<__m128i *>(to + 2 * x + 4), _mm_unpackhi_epi32(p, p), aligned);
    }
#endif
    widen_row(from + x, to + 2 * x, width - x, 2);
}

void double_row_16(const uint16_t *from, uint16_t *to, int width)
{
    int x = 0;
#ifdef __SSE2__
    bool aligned = is_sse_aligned(to);
    for (; x + 8 <= width; x += 8) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + x));
        store_pixels(reinterpret_cast<__m128i *>(to + 2 * x), _mm_unpacklo_epi16(p, p), aligned);
        store_pixels(reinterpret_cast<__m128i *>(to + 2 * x + 8), _mm_unpackhi_epi16(p, p), aligned);
    }
#endif
    widen_row(from + x, to + 2 * x, width - x, 2);
}

// Stores that bypass the cache are ordered before what follows (the X server reading the image).
void finish_stores()
{
#ifdef __SSE2__
    _mm_sfence();
#endif
}

struct Pixel24 {
    unsigned char c[3];
};

void widen_row_any(const void *from, void *to, int width, int scale, int bytes_per_pixel)
{
    if (bytes_per_pixel == 4 && scale == 2)
        double_row_32(static_cast<const uint32_t *>(from), static_cast<uint32_t *>(to), width);
    else if (bytes_per_pixel == 2 && scale == 2)
        double_row_16(static_cast<const uint16_t *>(from), static_cast<uint16_t *>(to), width);
    else if (bytes_per_pixel == 4)
        widen_row(static_cast<const uint32_t *>(from), static_cast<uint32_t *>(to), width, scale);
    else if (bytes_per_pixel == 2)
        widen_row(static_cast<const uint16_t *>(from), static_cast<uint16_t *>(to), width, scale);
    else if (bytes_per_pixel == 3)
        widen_row(static_cast<const Pixel24 *>(from), static_cast<Pixel24 *>(to), width, scale);
    else
        widen_row(static_cast<const uint8_t *>(from), static_cast<uint8_t *>(to), width, scale);
}

// The screen of an X window is the library's image of it in memory: a frame widened straight into
// its rows is written once, then shown in one request.
bool rows_reachable(BITMAP *from, BITMAP *to, int scale)
{
    return is_linear_bitmap(to) && bitmap_color_depth(from) == bitmap_color_depth(to) &&
           to->w >= from->w * scale && to->h >= from->h * scale &&
           (is_memory_bitmap(to) || (is_screen_bitmap(to) && !is_planar_bitmap(to)));
}

// Each row of `from` widened into the rows of its block: the doubling, the common case, widens it
// again for the second row, which costs less than reading the first back; larger scales copy
// the first row.
void widen_into_rows(BITMAP *from, BITMAP *to, int scale)
{
    int bytes_per_pixel = (bitmap_color_depth(from) + 7) / 8;
    size_t row_bytes = static_cast<size_t>(from->w) * scale * bytes_per_pixel;
    for (int y = 0; y < from->h; y++) {
        unsigned char *first = to->line[y * scale];
        widen_row_any(from->line[y], first, from->w, scale, bytes_per_pixel);
        for (int k = 1; k < scale; k++) {
            unsigned char *row = to->line[y * scale + k];
            if (scale == 2)
                widen_row_any(from->line[y], row, from->w, scale, bytes_per_pixel);
            else
                std::memcpy(row, first, row_bytes);
        }
    }
    finish_stores();
}

} // namespace

// The page drawn on is never the one presented last.
void prepare_to_draw()
{
    follow_fullscreen_keys();
    frames_begun++;
    if (draw_method == DM_TRIPLE_BUFFERING) {
        // page2, page3, page1 in turn
        if (current_page == 0) {
            buffer = page2;
            current_page = 1;
        } else if (current_page == 1) {
            buffer = page3;
            current_page = 2;
        } else {
            buffer = page1;
            current_page = 0;
        }
        acquire_bitmap(buffer);
    } else if (draw_method == DM_PAGE_FLIPPING) {
        // page2, page1 in turn
        if (current_page == 2) {
            buffer = page1;
            current_page = 1;
        } else {
            buffer = page2;
            current_page = 2;
        }
        acquire_bitmap(buffer);
    }
}

void buffer_onto_screen()
{
    if (draw_method == DM_TRIPLE_BUFFERING) {
        release_bitmap(buffer);
        while (poll_scroll() != 0) {
            // an earlier page request is still pending
        }
        request_video_bitmap(buffer);
    } else if (draw_method == DM_PAGE_FLIPPING) {
        release_bitmap(buffer);
        show_video_bitmap(buffer);
    } else if (draw_method == DM_DOUBLE_BUFFERING) {
        // Nothing can tear on a window that showed nothing yet: the first frame goes at once.
        if (ENABLE_VSYNC == YES && frames_begun > 1)
            vsync();
        if (window_scale > 1)
            enlarge_frame(buffer, frame_target(), window_scale);
        else
            blit(buffer, frame_target(), 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    }
}

void enlarge_frame(BITMAP *from, BITMAP *to, int scale)
{
    if (!rows_reachable(from, to, scale)) {
        // A surface of another kind: the library's general stretcher.
        stretch_blit(from, to, 0, 0, from->w, from->h, 0, 0, from->w * scale, from->h * scale);
        return;
    }
    if (is_memory_bitmap(to)) {
        widen_into_rows(from, to, scale);
        return;
    }
    // The library's own drawing onto the screen holds its lock, which its event thread takes to
    // repaint the window.
    acquire_bitmap(to);
    widen_into_rows(from, to, scale);
    x_show_screen_rect(to->x_ofs, to->y_ofs, from->w * scale, from->h * scale);
    release_bitmap(to);
}

unsigned nb_frames_begun() { return frames_begun; }
