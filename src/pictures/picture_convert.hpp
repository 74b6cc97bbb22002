#pragma once

#include "pictures/drawn_picture.hpp"
#include "pictures/passed_picture.hpp"
#include "pictures/run_pictures.hpp"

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

// A large drawn picture is most of what a conversion holds while it is drawn and encoded, and a folder's workers
// each converting one would hold several at once: metafiles drawn at this many bytes of pixels or more take turns
// (LargeMemoryTurn). Smaller ones, and bitmaps (whose
// size is known only once decoded), are drawn side by side.
inline constexpr std::uint64_t LARGE_DRAWING_BYTES = std::uint64_t(8) << 20;

// The pixel size of a metafile shown width_pt x height_pt points: 300 per inch, rounded half away from zero, each
// side limited to MAX_PICTURE_SIDE on its own, and never 0. Sizes that are negative or not numbers give 1.
PixelSize target_pixel_size(float width_pt, float height_pt);

// What the media type says a picture is ("image/png" and the like), before the bytes are looked at.
enum class DeclaredKind { Web, Wmf, Emf, Bitmap, Unknown };
DeclaredKind declared_kind(std::string_view mime_type);

// What is done with the decoded bytes. The first signature that matches decides; without one, the declared kind does.
enum class PictureAction { PassPng, PassJpeg, PassUntyped, DrawWmf, DrawEmf, DrawBitmap, Refuse };
PictureAction choose_action(DeclaredKind declared, std::span<const std::uint8_t> bytes);

// A picture made drawable for the page scene: a PNG or JPEG passed through as the file holds it, or a picture drawn
// here (a metafile or another bitmap).
struct ConvertedPicture {
    PassedPicture passed; // without bytes for a drawn picture
    std::shared_ptr<const DrawnPicture> drawn;
};

// Whether a picture drawn here keeps its pixels or only its PNG.
enum class KeepPixels { No, Yes };

// What a load keeps of the drawn pictures its pixel budget leaves out: their PNG, or, for a conversion that uses the
// document once, their samples as a PDF embeds them (DeflatedSamples). With samples, metafiles too large to take
// turns side by side are drawn a band at a time and never held whole.
enum class LargePictures { Png, Samples };

// A picture decoded and drawn but not yet kept by a load: a passed-through picture, a drawn picture's pixels, or
// neither for a picture that cannot be drawn. Drawing is the costly part of a conversion; keeping the
// result (naming it, holding it once) is done in the load's own order, so pictures prepared on other threads give
// the same document as pictures converted one after the other.
struct PreparedPicture {
    PassedPicture passed;
    std::optional<RgbaRaster> pixels;

    // The bytes held until the picture is kept (a passed-through picture's are the load's already).
    std::size_t bytes() const { return pixels ? pixels->pixels.size() : 0; }
};

// Passes the picture through or draws it at `target`, keeping nothing. Safe to call on several threads at once.
PreparedPicture prepare_picture(std::string_view mime_type, const PictureBytes& bytes, PixelSize target);

// Pictures a load has prepared ahead of its walk (on other threads, say), handed over as the walk meets them.
class PreparedPictures {
public:
    virtual ~PreparedPictures() = default;
    // The picture prepare_picture made (or makes now) for exactly these arguments, once; nothing when it was not
    // asked for, and the cache then prepares it itself. Called on the thread of the cache's load.
    virtual std::optional<PreparedPicture> take(std::string_view mime_type, const PictureBytes& bytes, PixelSize target)
        = 0;
};

// Converted pictures of one document load, keyed by the picture's bytes object (PictureStore gives one per picture)
// and its pixel size. Refusals are kept too, so a bad picture is tried once per size. Not shared between threads.
class PictureCache {
public:
    // Drawn pictures keep their pixels until `pixel_budget` bytes of pixels are kept; later ones keep only their PNG.
    explicit PictureCache(std::size_t pixel_budget = 0, LargePictures large = LargePictures::Png)
        : m_pixel_budget(pixel_budget)
        , m_large(large)
    {
    }

    std::size_t size() const { return m_entries.size(); }

    // Where convert_picture takes pictures prepared ahead from, or null (the default) to prepare each itself.
    // `prepared` must outlive its use by this cache.
    void set_prepared(PreparedPictures* prepared) { m_prepared = prepared; }
    // Where large drawings made by earlier loads of the same run are taken from, and this load's are kept for later
    // ones, or null (the default). Used only by a cache that keeps large pictures as samples. `run` must outlive its
    // use by this cache.
    void set_run(RunPictures* run) { m_run = run; }

    // A drawn picture of these pixels, keeping them while the budget allows; nothing when the raster is incomplete
    // or cannot be encoded. Pixels drawn before in the same form give the picture made then: one picture drawn
    // under two texts, or pictures off the page drawn as one pixel, are one picture, which a PDF holds once.
    std::shared_ptr<const DrawnPicture> keep(RgbaRaster pixels);
    // A drawn picture of these samples (a picture drawn a band at a time); the same samples met before give the
    // picture made then. Nothing when they are empty.
    std::shared_ptr<const DrawnPicture> keep(DeflatedSamples samples);

private:
    struct Key {
        PictureBytes bytes; // held, so that no other picture's bytes come to stand where these stood
        PixelSize size;
        bool operator==(const Key& other) const { return bytes == other.bytes && size == other.size; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const
        {
            return std::hash<const void*> {}(key.bytes.get())
                ^ (std::uint64_t { key.size.width } << 32 | key.size.height) * 0x9E3779B97F4A7C15ULL;
        }
    };
    std::unordered_map<Key, std::optional<ConvertedPicture>, KeyHash> m_entries;
    std::size_t m_pixel_budget;
    LargePictures m_large;
    std::size_t m_pixels_kept = 0;
    PreparedPictures* m_prepared = nullptr;
    RunPictures* m_run = nullptr;
    // The drawn pictures by their size and a sample of their pixels.
    std::unordered_multimap<std::uint64_t, std::shared_ptr<const DrawnPicture>> m_drawn;

    friend std::optional<ConvertedPicture> convert_picture(
        PictureCache&, std::string_view, const PictureBytes&, float, float);
};

// Makes one embedded picture drawable by the page scene: PNG and JPEG bytes pass through as they are, metafiles and
// other bitmaps come back drawn (kept in the cache's way). Returns nothing when the picture cannot be drawn (no
// bytes, a format nobody here can draw, a picture that fails to decode or is too large). width_pt and height_pt are
// the size the picture is shown at.
std::optional<ConvertedPicture> convert_picture(
    PictureCache& cache, std::string_view mime_type, const PictureBytes& bytes, float width_pt, float height_pt);

// The same without the cache, a drawn picture keeping its pixels or only its PNG (for benchmarks and fuzzing).
std::optional<ConvertedPicture> convert_picture_bytes(
    std::string_view mime_type, const PictureBytes& bytes, PixelSize target, KeepPixels keep = KeepPixels::No);

} // namespace folio::pictures
