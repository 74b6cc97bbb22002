#include "pictures/picture_convert.hpp"

#include "core/memory_turn.hpp"
#include "pictures/deflated_samples.hpp"
#include "pictures/picture_drawer.hpp"
#include "pictures/png_encode.hpp"
#include "platform/memory.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <type_traits>

namespace folio::pictures {

namespace {

    // 300 pixels per inch over 72 points per inch, as a 32-bit float.
    constexpr float PIXELS_PER_POINT = 300.0f / 72.0f;

    std::uint32_t side_pixels(float points)
    {
        const float scaled = std::round(points * PIXELS_PER_POINT);
        std::uint32_t pixels = 0;
        if (!(scaled > 0.0f)) // also NaN
            pixels = 0;
        else if (scaled >= 4294967295.0f)
            pixels = 4294967295u;
        else
            pixels = static_cast<std::uint32_t>(scaled);
        pixels = std::min(pixels, MAX_PICTURE_SIDE);
        return pixels == 0 ? 1 : pixels;
    }

    std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at)
    {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t { b[at + 3] } << 24;
    }

    bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix)
    {
        return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
    }

    // A band of a metafile drawn a band at a time holds about this many bytes of pixels.
    constexpr std::uint64_t BAND_BYTES = std::uint64_t(4) << 20;
    // Free memory the allocator may keep while a large metafile is drawn band by band.
    constexpr std::size_t FREE_WHILE_DRAWING = std::size_t(8) << 20;

    // Splits a drawing's rows as they come, its alpha deflated as it comes, each band beside the drawing of the next
    // when a place is free. A drawing handed over in one band was drawn whole (it samples pictures, which come out
    // the same only so): it is held anyway, and its alpha, which may be a picture's, is deflated whole.
    class SplittingSink final : public RowSink {
    public:
        SplittingSink(PixelSize size)
            : m_size(size)
        {
        }
        void take_rows(const std::uint8_t* rows, std::uint32_t count) override
        {
            if (!m_splitter)
                m_splitter.emplace(m_size.width, m_size.height, 4,
                    count >= m_size.height ? SampleCompression::Whole : SampleCompression::Streamed);
            m_splitter->add_rows(rows, count);
            // The drawing's samples are the run's largest buffer, and its bands take a while: what the other worker
            // frees meanwhile is given back band by band rather than adding to the peak. Over the shared corpus with
            // two workers this kept the peak where it was once pictures' samples moved to kept blocks of their own
            // (a median of 62 MB against 75 MB without it), for about 0.1 s of processor time.
            platform::return_free_memory_above(FREE_WHILE_DRAWING);
        }
        std::optional<DeflatedSamples> finish() { return m_splitter ? m_splitter->finish() : std::nullopt; }

    private:
        PixelSize m_size;
        std::optional<BandSplitter> m_splitter;
    };

    // A metafile drawn a band of rows at a time straight into its samples: the pixels of draw_metafile, never held
    // whole. Nothing when the metafile cannot be drawn.
    std::optional<DeflatedSamples> draw_metafile_samples(
        MetafileFormat format, std::span<const std::uint8_t> bytes, PixelSize target)
    {
        SplittingSink sink(target);
        const auto band_rows
            = std::uint32_t(std::max<std::uint64_t>(1, BAND_BYTES / (std::uint64_t(target.width) * 4)));
        if (!draw_metafile_rows(format, bytes, target, band_rows, sink))
            return std::nullopt;
        return sink.finish();
    }

    ConvertedPicture pass_through(std::string_view media_type, const PictureBytes& bytes)
    {
        return ConvertedPicture { PassedPicture { std::string(media_type), bytes }, nullptr };
    }

    // Samples as bytes, for keeping them in a RunPictures: the size, whether grey, the colour's length, then the
    // colour and the alpha.
    std::string samples_bytes(const DeflatedSamples& samples)
    {
        std::string out;
        out.reserve(13 + samples.colour.size() + samples.alpha.size());
        for (std::uint32_t value : { samples.width, samples.height, std::uint32_t(samples.colour.size()) })
            out.append(reinterpret_cast<const char*>(&value), 4);
        out += samples.grey ? '\1' : '\0';
        out += samples.colour;
        out += samples.alpha;
        return out;
    }

    std::optional<DeflatedSamples> samples_of(std::string_view bytes)
    {
        if (bytes.size() < 13)
            return std::nullopt;
        std::uint32_t values[3];
        std::memcpy(values, bytes.data(), 12);
        if (values[2] > bytes.size() - 13)
            return std::nullopt;
        DeflatedSamples samples;
        samples.width = values[0];
        samples.height = values[1];
        samples.grey = bytes[12] != 0;
        samples.colour = bytes.substr(13, values[2]);
        samples.alpha = bytes.substr(13 + std::size_t(values[2]));
        return samples;
    }

    // The samples of a large metafile drawn a band at a time, taking its turn (see LARGE_DRAWING_BYTES), or those
    // drawn for the same bytes and size by an earlier load of the run, which take no turn. A load that wants the
    // same drawing while another draws it waits for that one.
    std::optional<DeflatedSamples> drawn_samples(
        RunPictures* run, MetafileFormat format, const PictureBytes& shared, PixelSize target)
    {
        auto draw = [&] {
            LargeMemoryTurn::Hold turn(LargeMemoryTurn::process());
            platform::return_all_free_memory();
            return draw_metafile_samples(format, *shared, target);
        };
        if (!run)
            return draw();
        RunKey key;
        key.digest = picture_digest(*shared);
        key.made = format == MetafileFormat::Wmf ? RunKey::Made::DrawnWmf : RunKey::Made::DrawnEmf;
        key.width = target.width;
        key.height = target.height;
        std::optional<DeflatedSamples> drawn;
        auto bytes = run->find_or_make(key, [&]() -> std::optional<std::string> {
            drawn = draw();
            if (!drawn)
                return std::nullopt;
            return samples_bytes(*drawn);
        });
        if (drawn || !bytes)
            return drawn;
        return samples_of(*bytes);
    }

    // Converts decoded picture bytes; `keep` makes a drawn picture of the pixels (or samples, for large metafiles
    // when `large` says so) drawn here.
    template <typename Keep>
    std::optional<ConvertedPicture> convert_bytes(std::string_view mime_type, const PictureBytes& shared,
        PixelSize target, LargePictures large, Keep&& keep, RunPictures* run = nullptr)
    {
        if (!shared)
            return std::nullopt;
        const std::span<const std::uint8_t> bytes(*shared);
        std::optional<RgbaRaster> drawn;
        const PictureAction action = choose_action(declared_kind(mime_type), bytes);
        // Held while the picture is drawn and kept (encoded when it keeps only its PNG).
        std::optional<LargeMemoryTurn::Hold> turn;
        if ((action == PictureAction::DrawWmf || action == PictureAction::DrawEmf)
            && std::uint64_t(target.width) * target.height * 4 >= LARGE_DRAWING_BYTES) {
            if (large == LargePictures::Samples) {
                auto samples = drawn_samples(
                    run, action == PictureAction::DrawWmf ? MetafileFormat::Wmf : MetafileFormat::Emf, shared, target);
                std::shared_ptr<const DrawnPicture> picture = samples ? keep(std::move(*samples)) : nullptr;
                if (!picture)
                    return std::nullopt;
                return ConvertedPicture { {}, std::move(picture) };
            }
            turn.emplace(LargeMemoryTurn::process());
            platform::return_all_free_memory();
        }
        switch (action) {
        case PictureAction::PassPng:
            return pass_through("image/png", shared);
        case PictureAction::PassJpeg:
            return pass_through("image/jpeg", shared);
        case PictureAction::PassUntyped:
            return pass_through("", shared);
        case PictureAction::Refuse:
            return std::nullopt;
        case PictureAction::DrawWmf:
            drawn = draw_metafile(MetafileFormat::Wmf, bytes, target);
            break;
        case PictureAction::DrawEmf:
            drawn = draw_metafile(MetafileFormat::Emf, bytes, target);
            break;
        case PictureAction::DrawBitmap:
            drawn = draw_bitmap(bytes);
            break;
        }
        if (!drawn)
            return std::nullopt;
        std::shared_ptr<const DrawnPicture> picture = keep(std::move(*drawn));
        if (!picture)
            return std::nullopt;
        return ConvertedPicture { {}, std::move(picture) };
    }

} // namespace

PixelSize target_pixel_size(float width_pt, float height_pt)
{
    return { side_pixels(width_pt), side_pixels(height_pt) };
}

DeclaredKind declared_kind(std::string_view mime_type)
{
    std::string lower(mime_type);
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
    if (lower == "image/png" || lower == "image/jpg" || lower == "image/jpeg" || lower == "image/gif")
        return DeclaredKind::Web;
    if (lower == "image/wmf" || lower == "image/x-wmf")
        return DeclaredKind::Wmf;
    if (lower == "image/emf" || lower == "image/x-emf")
        return DeclaredKind::Emf;
    if (lower == "image/bmp" || lower == "image/x-bmp" || lower == "image/tiff" || lower == "image/x-tiff")
        return DeclaredKind::Bitmap;
    return DeclaredKind::Unknown;
}

PictureAction choose_action(DeclaredKind declared, std::span<const std::uint8_t> bytes)
{
    if (starts_with(bytes, { 0x89, 0x50, 0x4E, 0x47 }))
        return PictureAction::PassPng;
    if (starts_with(bytes, { 0xFF, 0xD8, 0xFF }))
        return PictureAction::PassJpeg;
    if (starts_with(bytes, { 'G', 'I', 'F', '8' }) || starts_with(bytes, { 'B', 'M' })
        || starts_with(bytes, { 0x49, 0x49, 0x2A, 0x00 }) || starts_with(bytes, { 0x4D, 0x4D, 0x00, 0x2A }))
        return PictureAction::DrawBitmap;
    if (bytes.size() >= 45 && le32(bytes, 0) == 1 && starts_with(bytes.subspan(40), { 0x20, 0x45, 0x4D, 0x46 }))
        return PictureAction::DrawEmf;
    if (bytes.size() >= 4) {
        const std::uint32_t key = le32(bytes, 0);
        if (key == 0x9AC6CDD7 || key == 0x00090001 || key == 0x00090002)
            return PictureAction::DrawWmf;
    }
    switch (declared) {
    case DeclaredKind::Web:
        return PictureAction::PassUntyped;
    case DeclaredKind::Wmf:
        return PictureAction::DrawWmf;
    case DeclaredKind::Emf:
        return PictureAction::DrawEmf;
    case DeclaredKind::Bitmap:
        return PictureAction::DrawBitmap;
    case DeclaredKind::Unknown:
        break;
    }
    return PictureAction::Refuse;
}

std::optional<ConvertedPicture> convert_picture_bytes(
    std::string_view mime_type, const PictureBytes& bytes, PixelSize target, KeepPixels keep)
{
    return convert_bytes(mime_type, bytes, target, LargePictures::Png, [keep](auto drawn) {
        if constexpr (std::is_same_v<decltype(drawn), DeflatedSamples>)
            return DrawnPicture::from_samples(std::move(drawn));
        else
            return keep == KeepPixels::Yes ? DrawnPicture::from_pixels(std::move(drawn)) : DrawnPicture::as_png(drawn);
    });
}

PreparedPicture prepare_picture(std::string_view mime_type, const PictureBytes& bytes, PixelSize target)
{
    PreparedPicture prepared;
    // Drawn pixels are taken as they are, to be kept later; nothing is made of them here.
    // Large metafiles are not prepared ahead (see PictureRequests), so nothing here is drawn as samples.
    auto converted = convert_bytes(mime_type, bytes, target, LargePictures::Png, [&prepared](auto drawn) {
        if constexpr (std::is_same_v<decltype(drawn), RgbaRaster>)
            prepared.pixels = std::move(drawn);
        return std::shared_ptr<const DrawnPicture>();
    });
    if (converted)
        prepared.passed = std::move(converted->passed);
    return prepared;
}

namespace {

    // The converted picture of a prepared one, its pixels kept by the cache.
    std::optional<ConvertedPicture> keep_prepared(PictureCache& cache, PreparedPicture prepared)
    {
        if (prepared.passed.bytes)
            return ConvertedPicture { std::move(prepared.passed), nullptr };
        if (!prepared.pixels)
            return std::nullopt;
        auto drawn = cache.keep(std::move(*prepared.pixels));
        if (!drawn)
            return std::nullopt;
        return ConvertedPicture { {}, std::move(drawn) };
    }

    // The size and up to 64 pixels spread over the picture, mixed: a quick look before comparing whole pictures.
    std::uint64_t fingerprint(const RgbaRaster& pixels)
    {
        std::uint64_t hash = (std::uint64_t { pixels.width } << 32 | pixels.height) * 0x9E3779B97F4A7C15ULL;
        const std::size_t count = std::size_t(pixels.width) * pixels.height;
        const std::size_t step = std::max<std::size_t>(1, count / 64);
        for (std::size_t i = 0; i < count && i / step < 64; i += step) {
            std::uint32_t pixel;
            std::memcpy(&pixel, pixels.pixels.data() + i * 4, 4);
            hash = (hash ^ pixel) * 0x100000001B3ULL;
            hash ^= hash >> 29;
        }
        return hash;
    }

} // namespace

std::shared_ptr<const DrawnPicture> PictureCache::keep(RgbaRaster pixels)
{
    if (pixels.width == 0 || pixels.height == 0 || !RgbaView(pixels).complete())
        return nullptr;
    pixels.pixels.resize(std::size_t(pixels.width) * pixels.height * 4);
    const std::uint64_t key = fingerprint(pixels);
    const std::uint32_t width = pixels.width, height = pixels.height;
    const auto [first, end] = m_drawn.equal_range(key);
    auto same_size = [&](const DrawnPicture& other) { return other.width() == width && other.height() == height; };
    // Compared by their pixels, or by their PNGs when both keep only those: nothing is encoded for the comparison.
    for (auto at = first; at != end; ++at) {
        const DrawnPicture& other = *at->second;
        if (same_size(other) && other.pixels() && other.pixels()->pixels == pixels.pixels)
            return at->second;
    }
    const std::size_t bytes = pixels.pixels.size();
    std::shared_ptr<const DrawnPicture> drawn;
    if (bytes <= m_pixel_budget - std::min(m_pixel_budget, m_pixels_kept)) {
        drawn = DrawnPicture::from_pixels(std::move(pixels));
        if (drawn)
            m_pixels_kept += bytes;
    } else if (m_large == LargePictures::Samples) {
        auto samples = deflate_samples(pixels);
        if (!samples)
            return nullptr;
        pixels = {};
        return keep(std::move(*samples));
    } else {
        // A large drawing is used up by its PNG instead of being copied for it.
        auto encoded = bytes >= LARGE_DRAWING_BYTES ? encode_png(std::move(pixels), PngCompression::Fastest)
                                                    : encode_png(pixels, PngCompression::Fastest);
        if (!encoded)
            return nullptr;
        std::vector<std::uint8_t> png(encoded->begin(), encoded->end());
        encoded->clear();
        for (auto at = first; at != end; ++at) {
            const DrawnPicture& other = *at->second;
            if (same_size(other) && !other.pixels() && other.png() == png)
                return at->second;
        }
        drawn = DrawnPicture::from_png(std::move(png), width, height);
    }
    if (!drawn)
        return nullptr;
    m_drawn.emplace(key, drawn);
    return drawn;
}

namespace {

    std::uint64_t fingerprint(const DeflatedSamples& samples)
    {
        std::uint64_t hash = (std::uint64_t { samples.width } << 32 | samples.height) * 0x9E3779B97F4A7C15ULL;
        return hash ^ std::hash<std::string> {}(samples.colour) ^ std::hash<std::string> {}(samples.alpha) * 31;
    }

} // namespace

std::shared_ptr<const DrawnPicture> PictureCache::keep(DeflatedSamples samples)
{
    const std::uint64_t key = fingerprint(samples);
    const auto [first, end] = m_drawn.equal_range(key);
    for (auto at = first; at != end; ++at) {
        const DeflatedSamples* other = at->second->samples();
        if (other && other->width == samples.width && other->height == samples.height && other->grey == samples.grey
            && other->colour == samples.colour && other->alpha == samples.alpha)
            return at->second;
    }
    auto drawn = DrawnPicture::from_samples(std::move(samples));
    if (drawn)
        m_drawn.emplace(key, drawn);
    return drawn;
}

std::optional<ConvertedPicture> convert_picture(
    PictureCache& cache, std::string_view mime_type, const PictureBytes& bytes, float width_pt, float height_pt)
{
    const PixelSize target = target_pixel_size(width_pt, height_pt);
    PictureCache::Key key { bytes, target };
    if (auto found = cache.m_entries.find(key); found != cache.m_entries.end())
        return found->second;

    std::optional<ConvertedPicture> result;
    std::optional<PreparedPicture> prepared;
    if (cache.m_prepared && bytes)
        prepared = cache.m_prepared->take(mime_type, bytes, target);
    if (prepared)
        result = keep_prepared(cache, std::move(*prepared));
    else
        result = convert_bytes(
            mime_type, bytes, target, cache.m_large, [&cache](auto drawn) { return cache.keep(std::move(drawn)); },
            cache.m_run);
    cache.m_entries.emplace(std::move(key), result);
    return result;
}

} // namespace folio::pictures
