#pragma once

#include "pictures/drawn_picture.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace folio::pictures {

// Metafiles are drawn at 300 pixels per inch of their display size; no side of a drawn picture exceeds this.
inline constexpr std::uint32_t MAX_PICTURE_SIDE = 4000;

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The pixel size of a metafile shown width_pt x height_pt points: 300 per inch, rounded half away from zero, each
// side limited to MAX_PICTURE_SIDE on its own, and never 0. Sizes that are negative or not numbers give 1.
PixelSize target_pixel_size(float width_pt, float height_pt);

// What the media type says a picture is ("image/png" and the like), before the bytes are looked at.
enum class DeclaredKind { Web, Wmf, Emf, Bitmap, Unknown };
DeclaredKind declared_kind(std::string_view mime_type);

// What is done with the decoded bytes. The first signature that matches decides; without one, the declared kind does.
enum class PictureAction { PassPng, PassJpeg, PassUntyped, DrawWmf, DrawEmf, DrawBitmap, Refuse };
PictureAction choose_action(DeclaredKind declared, std::span<const std::uint8_t> bytes);

// A picture made drawable for the page scene: a PNG or JPEG passed through as a data URL with its own base64 text
// ("data:image/png;base64,..."), or a picture drawn here (a metafile or another bitmap).
struct ConvertedPicture {
    std::string url; // empty for a drawn picture
    std::shared_ptr<const DrawnPicture> drawn;
};

// Whether a picture drawn here keeps its pixels or only its PNG.
enum class KeepPixels { No, Yes };

// What a load keeps of the drawn pictures its pixel budget leaves out: their PNG, or, for a conversion that uses the
// document once, their samples as a PDF embeds them (DeflatedSamples). With samples, metafiles too large to take
// turns side by side are drawn a band at a time and never held whole.
enum class LargePictures { Png, Samples };

// Converted pictures of one document load, keyed by the picture's text and its pixel size. Refusals are kept too,
// so a bad picture is tried once per size. Not shared between threads.
class PictureCache {
public:
    // Drawn pictures keep their pixels until `pixel_budget` bytes of pixels are kept; later ones keep only their PNG.
    explicit PictureCache(std::size_t pixel_budget = 0, LargePictures large = LargePictures::Png)
        : m_pixel_budget(pixel_budget)
        , m_large(large)
    {
    }

    std::size_t size() const { return m_entries.size(); }

    // A drawn picture of these pixels, keeping them while the budget allows; nothing when the raster is incomplete
    // or cannot be encoded. Pixels drawn before in the same form give the picture made then: one picture drawn
    // under two texts, or pictures off the page drawn as one pixel, are one picture, which a PDF holds once.
    std::shared_ptr<const DrawnPicture> keep(RgbaRaster pixels);
    // A drawn picture of these samples (a picture drawn a band at a time); the same samples met before give the
    // picture made then. Nothing when they are empty.
    std::shared_ptr<const DrawnPicture> keep(DeflatedSamples samples);

private:
    struct Key {
        std::uint64_t hash;
        PixelSize size;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const
        {
            return key.hash ^ (std::uint64_t { key.size.width } << 32 | key.size.height) * 0x9E3779B97F4A7C15ULL;
        }
    };
    std::unordered_map<Key, std::optional<ConvertedPicture>, KeyHash> m_entries;
    std::size_t m_pixel_budget;
    LargePictures m_large;
    std::size_t m_pixels_kept = 0;
    // The drawn pictures by their size and a sample of their pixels.
    std::unordered_multimap<std::uint64_t, std::shared_ptr<const DrawnPicture>> m_drawn;

    friend std::optional<ConvertedPicture> convert_picture(
        PictureCache&, std::string_view, std::string_view, float, float);
};

// Makes one embedded picture drawable by the page scene: PNG and JPEG bytes pass through as their data URL,
// metafiles and other bitmaps come back drawn (kept in the cache's way). Returns nothing when the picture cannot be
// drawn (damaged base64, a format nobody here can draw, a picture that fails to decode or is too large). width_pt
// and height_pt are the size the picture is shown at.
std::optional<ConvertedPicture> convert_picture(
    PictureCache& cache, std::string_view mime_type, std::string_view base64_text, float width_pt, float height_pt);

// The same without the cache: decoded bytes in, the picture out, a drawn one keeping its pixels or only its PNG (for
// benchmarks and fuzzing).
std::optional<ConvertedPicture> convert_picture_bytes(std::string_view mime_type, std::string_view trimmed_base64,
    std::span<const std::uint8_t> bytes, PixelSize target, KeepPixels keep = KeepPixels::No);

} // namespace folio::pictures
