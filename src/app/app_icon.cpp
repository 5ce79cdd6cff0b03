/*
 * Draws the icon by supersampling: each pixel is tested at a grid of points in a unit square, and
 * the share of points inside the rounded square sets its alpha. Those points take the ink colour
 * on the two strokes and the accent colour elsewhere. The shapes are fractions of the side, so one
 * geometry serves every size.
 */
#include "app/app_icon.h"

#include <algorithm>
#include <cmath>

namespace vk {

namespace {

struct Rgb {
    double r, g, b;
};
constexpr Rgb kAccent{0xf5, 0xc5, 0x42};
constexpr Rgb kInk{0x16, 0x15, 0x0f};

// Coverage tests in a unit square (0..1 on both axes).
bool in_rounded_square(double x, double y) {
    constexpr double r = 0.22;
    // The nearest point of the inner square that the corners are rounded around. For (0.05, 0.05)
    // it is (0.22, 0.22), about 0.24 away, so that point is outside.
    double cx = std::clamp(x, r, 1.0 - r), cy = std::clamp(y, r, 1.0 - r);
    return x >= 0 && x <= 1 && y >= 0 && y <= 1 && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    // Clamping to 0..1 gives the stroke round ends; the two end points must differ, or this
    // divides by zero.
    double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    double qx = ax + t * dx - px, qy = ay + t * dy - py;
    return std::sqrt(qx * qx + qy * qy);
}

bool in_v(double x, double y) {
    constexpr double half_width = 0.075;
    return segment_distance(x, y, 0.3, 0.28, 0.5, 0.74) <= half_width ||
           segment_distance(x, y, 0.7, 0.28, 0.5, 0.74) <= half_width;
}

}  // namespace

std::vector<std::uint8_t> app_icon_rgba(int size) {
    if (size <= 0) return {};
    constexpr int kSamples = 4;  // per axis, for smooth edges
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    double x = (px + (sx + 0.5) / kSamples) / size;
                    double y = (py + (sy + 0.5) / kSamples) / size;
                    if (!in_rounded_square(x, y)) continue;
                    const Rgb& c = in_v(x, y) ? kInk : kAccent;
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    a += 1;
                }
            }
            auto* p = &out[(static_cast<std::size_t>(py) * size + px) * 4];
            if (a > 0) {
                // Divided by the hits, not by all 16 samples, so that edge pixels keep their full
                // colour.
                p[0] = static_cast<std::uint8_t>(std::lround(r / a));
                p[1] = static_cast<std::uint8_t>(std::lround(g / a));
                p[2] = static_cast<std::uint8_t>(std::lround(b / a));
            }
            // With 8 of 16 samples inside, 127.5 rounds to 128.
            p[3] = static_cast<std::uint8_t>(std::lround(a * 255.0 / (kSamples * kSamples)));
        }
    }
    return out;
}

}  // namespace vk
