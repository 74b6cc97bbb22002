#pragma once

#include "core/rgba_raster.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace folio::pictures {

// A picture's samples as a PDF image holds them: its colour, one grey sample a pixel when every pixel is grey and
// else three (RGB), and, when some pixel is not opaque, its alpha as a soft mask; each 8 bits a sample, rows top to
// bottom, one zlib stream each. A translucent pixel's colour is the one cairo gives it (premultiplied and divided
// again), so premultiplying the samples gives exactly the pixels cairo draws.
struct DeflatedSamples {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool grey = false;
    std::string colour;
    std::string alpha; // empty when every pixel is opaque

    // The pixels again, straight RGBA (the colour of a translucent pixel as above). Nothing when a stream does not
    // inflate to exactly the samples the size says.
    std::optional<RgbaRaster> pixels() const;
};

// Gathers a picture's rows, top to bottom, into DeflatedSamples. Rows are 8-bit grey, grey and alpha, RGB or RGBA
// (1 to 4 channels, straight alpha). Only what the picture needs is held until it is deflated: one byte a pixel
// while every pixel is grey and opaque, three for colour, one more once a pixel is not opaque.
class SampleSplitter {
public:
    SampleSplitter(std::uint32_t width, std::uint32_t height, int channels);
    ~SampleSplitter();
    SampleSplitter(const SampleSplitter&) = delete;
    SampleSplitter& operator=(const SampleSplitter&) = delete;

    // Takes the next row (width x channels bytes). Rows past the picture's height are ignored.
    void add_row(const std::uint8_t* row);
    // Whether every row has been taken.
    bool complete() const { return m_rows == m_height; }
    // The samples deflated at libdeflate's quickest level (the samples are let go). Nothing when a row is missing or
    // compression fails.
    std::optional<DeflatedSamples> finish();

private:
    void become_colour();
    void become_translucent();

    std::uint32_t m_width;
    std::uint32_t m_height;
    int m_channels;
    std::uint32_t m_rows = 0;
    bool m_grey; // every colour pixel so far is grey: one sample a pixel is kept
    std::unique_ptr<std::uint8_t[]> m_colour;
    std::unique_ptr<std::uint8_t[]> m_alpha; // null while every pixel is opaque
    // A row's colour and alpha, before it is known how they are kept.
    std::vector<std::uint8_t> m_colour_row;
    std::vector<std::uint8_t> m_alpha_row;
};

// The samples of straight RGBA pixels. Nothing when the raster is empty or incomplete.
std::optional<DeflatedSamples> deflate_samples(const RgbaRaster& pixels);

} // namespace folio::pictures
