/*
 * Keeps, for the calling thread only, the pixels of recently drawn pictures keyed by the exact PNG
 * bytes made of them, within a byte budget, evicting oldest first. keep_drawn_pictures sets the
 * budget and trims the store to it, remember_drawn_picture appends an entry after making room, and
 * take_drawn_picture removes the matching entry and hands its pixels out. The running total `used`
 * always equals the sum of bytes() over `kept`, and each of the three functions keeps it so.
 */
#include "pictures/drawn_pictures.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>

namespace folio::pictures {

namespace {

    struct Kept {
        std::size_t hash = 0;
        std::string png;
        std::unique_ptr<RgbaRaster> pixels;
        // Counts the PNG copy plus the pixel bytes; it dereferences `pixels`, so it must be called
        // before they are moved out.
        std::size_t bytes() const { return png.size() + pixels->pixels.size(); }
    };

    struct Store {
        std::size_t budget = 0;
        std::size_t used = 0;
        std::deque<Kept> kept; // oldest first
    };

    // One store for each thread: a file's pictures are drawn and its PDF written by the same thread, and what a
    // thread kept goes with it when it ends.
    Store& store()
    {
        thread_local Store s;
        return s;
    }

    // The hash only narrows the search; take_drawn_picture still compares the whole PNG.
    std::size_t hash_of(std::string_view png)
    {
        return std::hash<std::string_view> {}(png);
    }

} // namespace

void keep_drawn_pictures(std::size_t budget)
{
    Store& s = store();
    s.budget = budget;
    while (s.used > s.budget) {
        s.used -= s.kept.front().bytes();
        s.kept.pop_front();
    }
}

void remember_drawn_picture(std::string_view png, RgbaRaster pixels)
{
    Store& s = store();
    const std::size_t size = png.size() + pixels.pixels.size();
    // Since `size` fits the budget, `used` stays above zero while the loop below runs, so `kept`
    // is never empty when its front is popped.
    if (size > s.budget)
        return;
    while (s.used + size > s.budget) {
        s.used -= s.kept.front().bytes();
        s.kept.pop_front();
    }
    s.kept.push_back({ hash_of(png), std::string(png), std::make_unique<RgbaRaster>(std::move(pixels)) });
    s.used += size;
}

std::unique_ptr<RgbaRaster> take_drawn_picture(std::span<const std::uint8_t> png)
{
    // Viewed as chars so the same hash and string comparison apply as when the PNG was remembered.
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    const std::size_t hash = hash_of(bytes);
    Store& s = store();
    const auto found = std::find_if(
        s.kept.begin(), s.kept.end(), [&](const Kept& kept) { return kept.hash == hash && kept.png == bytes; });
    if (found == s.kept.end())
        return nullptr;
    // Subtracted before the pixels are moved out, as bytes() reads their size.
    s.used -= found->bytes();
    auto pixels = std::move(found->pixels);
    s.kept.erase(found);
    return pixels;
}

} // namespace folio::pictures
