#pragma once

#include "core/rgba_raster.hpp"
#include "core/worker_budget.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// How a SampleSplitter compresses.
enum class SampleCompression {
    // The samples are gathered whole and deflated at once by libdeflate's quickest level: the quickest, but the
    // samples are held until the end.
    Whole,
    // The colour as above; the alpha deflated row by row as it comes, by zlib finding runs only: a drawing's alpha
    // is mostly runs of clear and opaque, which this keeps smaller than the whole alpha deflated, and the alpha is
    // never held.
    Streamed,
};

// Gathers a picture's rows, top to bottom, into DeflatedSamples. Rows are 8-bit grey, grey and alpha, RGB or RGBA
// (1 to 4 channels, straight alpha). Only what the picture needs is kept: one sample a pixel while every pixel is
// grey and opaque, three for colour, one more once a pixel is not opaque.
class SampleSplitter {
public:
    SampleSplitter(std::uint32_t width, std::uint32_t height, int channels,
        SampleCompression compression = SampleCompression::Whole);
    ~SampleSplitter();
    SampleSplitter(const SampleSplitter&) = delete;
    SampleSplitter& operator=(const SampleSplitter&) = delete;

    // Takes the next row (width x channels bytes). Rows past the picture's height are ignored.
    void add_row(const std::uint8_t* row);
    // Whether every row has been taken.
    bool complete() const { return m_rows == m_height; }
    std::uint32_t rows_left() const { return m_height - m_rows; }
    // The samples deflated (the samples are let go). Nothing when a row is missing or compression fails.
    std::optional<DeflatedSamples> finish();

    class Store; // where one kind of sample goes

private:
    void become_colour();
    void become_translucent();

    std::uint32_t m_width;
    std::uint32_t m_height;
    int m_channels;
    SampleCompression m_compression;
    std::uint32_t m_rows = 0;
    bool m_grey = true; // every colour pixel so far is grey: one sample a pixel is kept
    bool m_failed = false;
    std::unique_ptr<Store> m_colour;
    std::unique_ptr<Store> m_alpha; // null while every pixel is opaque
    // A row's colour and alpha, before it is known how they are kept.
    std::vector<std::uint8_t> m_colour_row;
    std::vector<std::uint8_t> m_alpha_row;
    std::vector<std::uint8_t> m_grey_row;
};

// A SampleSplitter fed a band of rows at a time by a drawing that makes the next band meanwhile: each band is copied
// aside and split on a free place of the worker budget while the caller goes on, so that drawing and splitting
// overlap; one band at most waits aside (the caller waits for the helper before handing on the next). Without a
// free place every band is split where it is handed on. The samples are the same either way.
class BandSplitter {
public:
    BandSplitter(std::uint32_t width, std::uint32_t height, int channels, SampleCompression compression,
        WorkerBudget& budget = WorkerBudget::process());
    // Lets the helper finish its band, then joins it.
    ~BandSplitter();
    BandSplitter(const BandSplitter&) = delete;
    BandSplitter& operator=(const BandSplitter&) = delete;

    // Takes the next `count` rows (width x channels bytes each), valid during the call only.
    void add_rows(const std::uint8_t* rows, std::uint32_t count);
    // As SampleSplitter::finish, once every band is split.
    std::optional<DeflatedSamples> finish();

private:
    void split(const std::uint8_t* rows, std::uint32_t count);
    void run();
    void stop();

    SampleSplitter m_splitter;
    std::size_t m_row_bytes;
    WorkerBudget& m_budget;
    bool m_asked = false; // a helper was asked for
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint8_t> m_band; // the rows waiting for the helper, or being split by it
    std::uint32_t m_band_rows = 0;
    bool m_waiting = false; // m_band holds rows the helper has not finished
    bool m_stopping = false;
    bool m_failed = false;
    std::thread m_helper;
};

// The samples of straight RGBA pixels. Nothing when the raster is empty or incomplete.
std::optional<DeflatedSamples> deflate_samples(const RgbaRaster& pixels);

} // namespace folio::pictures
