/*
 * Holds a drawn picture as straight RGBA pixels, a PNG or deflated samples, and gives its PNG and
 * pixels from whichever form it holds. The PNG is made at most once, on first request, under a
 * once flag shared by every caller of png(). Each picture takes a serial from one counter shared
 * by all of them. Names of the form "drawn:" and an index lead to and from that index.
 */
#include "pictures/drawn_picture.hpp"

#include "pictures/passed_picture.hpp"
#include "pictures/picture_recolour.hpp"
#include "pictures/png_encode.hpp"

#include <atomic>

namespace folio::pictures {

namespace {

    // Relaxed order suffices: only distinct serials are needed, not ordering against other memory;
    // the first picture gets 1.
    std::atomic<std::uint64_t> s_next_serial { 1 };

    bool usable(const RgbaRaster& pixels)
    {
        return pixels.width > 0 && pixels.height > 0 && RgbaView(pixels).complete();
    }

    std::vector<std::uint8_t> png_of(const RgbaRaster& pixels)
    {
        auto png = encode_png(pixels, PngCompression::Fastest);
        // A failed encoding becomes an empty vector, which png() then returns as it stands.
        if (!png)
            return {};
        return std::vector<std::uint8_t>(png->begin(), png->end());
    }

} // namespace

DrawnPicture::DrawnPicture(std::uint32_t width, std::uint32_t height)
    : m_width(width)
    , m_height(height)
    , m_serial(s_next_serial.fetch_add(1, std::memory_order_relaxed))
{
}

std::shared_ptr<const DrawnPicture> DrawnPicture::from_pixels(RgbaRaster pixels)
{
    if (!usable(pixels))
        return nullptr;
    std::shared_ptr<DrawnPicture> picture(new DrawnPicture(pixels.width, pixels.height));
    picture->m_pixels = std::move(pixels);
    return picture;
}

std::shared_ptr<const DrawnPicture> DrawnPicture::as_png(const RgbaRaster& pixels)
{
    if (!usable(pixels))
        return nullptr;
    return from_png(png_of(pixels), pixels.width, pixels.height);
}

std::shared_ptr<const DrawnPicture> DrawnPicture::from_png(
    std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height)
{
    if (png.empty() || width == 0 || height == 0)
        return nullptr;
    std::shared_ptr<DrawnPicture> picture(new DrawnPicture(width, height));
    picture->m_png = std::move(png);
    // Running the once flag with an empty body marks the PNG as made, so png() returns these bytes
    // and never encodes.
    std::call_once(picture->m_encoded, [] {});
    return picture;
}

std::shared_ptr<const DrawnPicture> DrawnPicture::from_samples(DeflatedSamples samples)
{
    if (samples.width == 0 || samples.height == 0 || samples.colour.empty())
        return nullptr;
    std::shared_ptr<DrawnPicture> picture(new DrawnPicture(samples.width, samples.height));
    picture->m_samples = std::move(samples);
    return picture;
}

const std::vector<std::uint8_t>& DrawnPicture::png() const
{
    // Concurrent callers wait until one encoding ends; if the samples do not inflate, m_png stays
    // empty for good.
    std::call_once(m_encoded, [this] {
        if (m_pixels) {
            m_png = png_of(*m_pixels);
        } else if (m_samples) {
            if (auto pixels = m_samples->pixels())
                m_png = png_of(*pixels);
        }
    });
    return m_png;
}

std::optional<RgbaRaster> DrawnPicture::decoded_pixels() const
{
    if (m_pixels)
        return *m_pixels;
    if (m_samples)
        return m_samples->pixels();
    // With neither pixels nor samples held, the PNG is decoded; a size other than the one given at
    // construction yields nothing.
    auto decoded = decode_png(png());
    if (!decoded || decoded->width != m_width || decoded->height != m_height)
        return std::nullopt;
    return decoded;
}

std::string drawn_picture_name(std::size_t index)
{
    return "drawn:" + std::to_string(index);
}

std::optional<std::size_t> drawn_picture_index(std::string_view name)
{
    return picture_number("drawn:", name);
}

} // namespace folio::pictures
