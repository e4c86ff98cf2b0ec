// quantise.cpp: median-cut colour reduction. Every choice is made in a fixed order (ties broken by
// the colour's value), so that the same picture always gives the same palette.
#include "quantise.h"

#include <algorithm>
#include <array>
#include <map>

namespace {

constexpr unsigned char PAINTED = 128; // the alpha from which the XPM paints a pixel
constexpr int NB_CHANNELS = 3;

struct Shade {
    std::array<int, NB_CHANNELS> c;
    long count;
};
using Box = std::vector<Shade>;

int range_of(const Box &b, int ch)
{
    auto [lo, hi] = std::minmax_element(b.begin(), b.end(),
                                        [ch](const Shade &x, const Shade &y) { return x.c[ch] < y.c[ch]; });
    return hi->c[ch] - lo->c[ch];
}

int widest_channel(const Box &b)
{
    int best = 0;
    for (int ch = 1; ch < NB_CHANNELS; ch++)
        if (range_of(b, ch) > range_of(b, best))
            best = ch;
    return best;
}

// The box to cut next: the one spanning most along one channel; -1 when none can be cut.
int box_to_cut(const std::vector<Box> &boxes)
{
    int best = -1, best_range = 0;
    for (size_t i = 0; i < boxes.size(); i++) {
        if (boxes[i].size() < 2)
            continue;
        int r = range_of(boxes[i], widest_channel(boxes[i]));
        if (r > best_range) {
            best = static_cast<int>(i);
            best_range = r;
        }
    }
    return best;
}

// Cuts the box along its widest channel where half its pixels lie on each side.
void cut(std::vector<Box> &boxes, int i)
{
    Box &b = boxes[static_cast<size_t>(i)];
    int ch = widest_channel(b);
    std::sort(b.begin(), b.end(), [ch](const Shade &x, const Shade &y) {
        return x.c[ch] != y.c[ch] ? x.c[ch] < y.c[ch] : x.c < y.c;
    });
    long total = 0, below = 0;
    for (const Shade &s : b)
        total += s.count;
    size_t at = 1;
    for (; at < b.size() - 1; at++) {
        below += b[at - 1].count;
        if (2 * below >= total)
            break;
    }
    Box upper(b.begin() + static_cast<long>(at), b.end());
    b.resize(at);
    boxes.push_back(upper);
}

std::array<int, NB_CHANNELS> mean_of(const Box &b)
{
    std::array<long, NB_CHANNELS> sum = {};
    long total = 0;
    for (const Shade &s : b) {
        for (int ch = 0; ch < NB_CHANNELS; ch++)
            sum[ch] += s.c[ch] * s.count;
        total += s.count;
    }
    std::array<int, NB_CHANNELS> m;
    for (int ch = 0; ch < NB_CHANNELS; ch++)
        m[ch] = static_cast<int>((sum[ch] + total / 2) / total);
    return m;
}

long distance2(const std::array<int, NB_CHANNELS> &a, const unsigned char *px)
{
    long d = 0;
    for (int ch = 0; ch < NB_CHANNELS; ch++)
        d += static_cast<long>(a[ch] - px[ch]) * (a[ch] - px[ch]);
    return d;
}

} // namespace

RgbaImage quantise(const RgbaImage &img, int nb_colours)
{
    std::map<std::array<int, NB_CHANNELS>, long> counts;
    for (size_t i = 0; i < img.rgba.size(); i += 4)
        if (img.rgba[i + 3] >= PAINTED)
            counts[{img.rgba[i], img.rgba[i + 1], img.rgba[i + 2]}]++;
    if (counts.empty())
        return img;
    std::vector<Box> boxes(1);
    for (const auto &[c, n] : counts)
        boxes[0].push_back({c, n});
    for (int i; static_cast<int>(boxes.size()) < nb_colours && (i = box_to_cut(boxes)) >= 0;)
        cut(boxes, i);
    std::vector<std::array<int, NB_CHANNELS>> palette;
    for (const Box &b : boxes)
        palette.push_back(mean_of(b));

    RgbaImage out = img;
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        if (out.rgba[i + 3] < PAINTED)
            continue;
        const auto nearest = std::min_element(palette.begin(), palette.end(), [&](const auto &a, const auto &b) {
            return distance2(a, &img.rgba[i]) < distance2(b, &img.rgba[i]);
        });
        for (int ch = 0; ch < NB_CHANNELS; ch++)
            out.rgba[i + ch] = static_cast<unsigned char>((*nearest)[ch]);
    }
    return out;
}
