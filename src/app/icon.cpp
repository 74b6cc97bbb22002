#include "app/icon.hpp"

#include <algorithm>
#include <cmath>

namespace folio::app {

namespace {

    // Coverage of the rounded square from (x0, y0) to (x1, y1) with radius r at the pixel centre (px, py), with a
    // one-pixel soft edge.
    float rounded_box(float px, float py, float x0, float y0, float x1, float y1, float r)
    {
        float cx = std::clamp(px, x0 + r, x1 - r), cy = std::clamp(py, y0 + r, y1 - r);
        float d = std::hypot(px - cx, py - cy) - r;
        return std::clamp(0.5f - d, 0.f, 1.f);
    }

    void blend(std::uint8_t* pixel, std::uint32_t rgb, float alpha)
    {
        if (alpha <= 0)
            return;
        float a0 = pixel[3] / 255.f;
        float a = alpha + a0 * (1 - alpha);
        for (int c = 0; c < 3; ++c) {
            float src = float((rgb >> (16 - 8 * c)) & 0xff);
            float dst = pixel[c];
            float value = a > 0 ? (src * alpha + dst * a0 * (1 - alpha)) / a : 0;
            pixel[c] = std::uint8_t(std::lround(value));
        }
        pixel[3] = std::uint8_t(std::lround(a * 255));
    }

    std::vector<std::uint8_t> draw_icon()
    {
        std::vector<std::uint8_t> pixels(ICON_SIZE * ICON_SIZE * 4, 0);
        for (int y = 0; y < ICON_SIZE; ++y) {
            for (int x = 0; x < ICON_SIZE; ++x) {
                std::uint8_t* p = &pixels[(y * ICON_SIZE + x) * 4];
                float px = float(x) + 0.5f, py = float(y) + 0.5f;
                // An accent tile, a white sheet with a folded corner, and three lines of text.
                blend(p, 0xb8205e, rounded_box(px, py, 2, 2, 62, 62, 14));
                float sheet = rounded_box(px, py, 17, 11, 47, 53, 2);
                if (px - 37 > 11 - py + 10 && px > 37 && py < 21)
                    sheet = 0; // the folded corner is cut away
                blend(p, 0xffffff, sheet);
                if (px >= 37 && py <= 21 && px - 37 <= 21 - py)
                    blend(p, 0xf7a6c8, rounded_box(px, py, 37, 11, 47, 21, 0.5f));
                for (int line = 0; line < 3; ++line) {
                    float top = 28 + float(line) * 7;
                    float right = line == 2 ? 36 : 41;
                    blend(p, 0x9c1a50, rounded_box(px, py, 23, top, right, top + 3, 1.5f));
                }
            }
        }
        return pixels;
    }

} // namespace

const std::vector<std::uint8_t>& app_icon_pixels()
{
    static const std::vector<std::uint8_t> pixels = draw_icon();
    return pixels;
}

} // namespace folio::app
