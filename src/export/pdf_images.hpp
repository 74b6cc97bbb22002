#pragma once

#include "core/result.hpp"
#include "core/rgba_raster.hpp"
#include "core/worker_budget.hpp"
#include "pictures/deflated_samples.hpp"
#include "pictures/run_pictures.hpp"
#include "pubdoc/document.hpp"
#include "renderer/display_list.hpp"

#include <cairo.h>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace folio::output {

// A picture as the pieces of a PDF image XObject: the colour samples (deflated, with PNG row filters when
// `predictor` is set) and, when some pixel is not opaque, a deflated 8-bit soft mask.
struct PdfImage {
    enum class Colour : std::uint8_t { Gray, Rgb, Indexed };
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Colour colour = Colour::Rgb;
    std::uint8_t bits = 8; // per component
    bool predictor = false;
    std::string palette; // Indexed: 2^bits RGB triples
    std::string samples;
    std::string alpha; // empty when every pixel is opaque

    // The entries of the image's dictionary that describe its samples: /Width to /DecodeParms, without /Length.
    std::string sample_entries() const;
};

// A PNG picture as a PDF image. Grey, RGB and palette pictures that are not interlaced and have no transparency
// keep their compressed data as it is (the PDF reads it with the PNG predictor); the others are decoded and their
// colour and alpha written apart. The colours are those of libpng without gamma correction, as cairo draws them.
// Fails with a short text when the PNG is damaged or too large to draw.
Result<PdfImage> pdf_image_from_png(std::span<const std::uint8_t> png);

// Straight RGBA pixels as a PDF image, exactly as pdf_image_from_png gives their 8-bit RGBA PNG. Fails when the
// raster is empty or incomplete.
Result<PdfImage> pdf_image_from_pixels(const RgbaRaster& pixels);

// A drawn picture's samples as a PDF image (copied).
PdfImage pdf_image_from_samples(const pictures::DeflatedSamples& samples);

// cairo embeds JPEG data as it is but nothing else. A picture that is embedded by this program instead is handed
// to cairo as a stand-in: an image surface of the picture's size whose pixels are never drawn, carrying as its JPEG
// data a JPEG header (the size, three components) followed by the PdfImage. The PDF assembly finds the stand-in's
// stream by its marker (is_stand_in) and writes the PdfImage in its place (read_stand_in).
std::string stand_in_bytes(const PdfImage& image);
bool is_stand_in(std::string_view stream);
// The PdfImage in a stand-in's bytes, its samples and alpha viewing those bytes (`image` has them empty).
struct StandIn {
    PdfImage image;
    std::string_view samples;
    std::string_view alpha;
};
std::optional<StandIn> read_stand_in(std::string_view stream);

// The stand-ins of the drawn pictures that some pages show and that keep their pixels, made while the pages are
// drawn: a helper holding a free place of the worker budget splits and deflates each picture's colour and alpha in
// the order the pages first show them, and the drawing takes each as it meets it, making those nobody started
// itself (and a later one while it waits for the helper). Without a free place the drawing makes every one where
// it meets it, as without this. The PDF is the same.
class PreparedStandIns {
public:
    // `run`, when given, keeps the images of large decoded PNG pictures for later files of a conversion run and
    // gives those made before; it must outlive this.
    explicit PreparedStandIns(std::span<const pubdoc::Page> pages, WorkerBudget& budget = WorkerBudget::process(),
        pictures::RunPictures* run = nullptr);
    // Lets the helper finish the picture it is making, then joins it.
    ~PreparedStandIns();
    PreparedStandIns(const PreparedStandIns&) = delete;
    PreparedStandIns& operator=(const PreparedStandIns&) = delete;

    // Lets embedded_pictures of cr's `target` take the stand-ins from here; they must outlive its drawing.
    void attach(cairo_surface_t* target);
    // How many pictures are to be prepared: each drawn picture that keeps its pixels, once.
    std::size_t size() const { return m_jobs.size(); }
    bool has_helper() const { return m_helper.joinable(); }
    pictures::RunPictures* run() const { return m_run; }

    struct Prepared {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::string bytes;
    };
    // The stand-in bytes of the drawn picture with this serial, once; nothing for another picture, one taken already
    // or one whose pixels cannot be embedded (made again where it is met, and left out there).
    std::optional<Prepared> take(std::uint64_t serial);

private:
    enum class State { Waiting, Making, Done, Taken };
    struct Job {
        const pictures::DrawnPicture* picture;
        State state = State::Waiting;
        std::optional<Prepared> made;
    };
    // Makes job `index` (marked Making) with the lock released.
    void make(std::unique_lock<std::mutex>& lock, std::size_t index);
    std::optional<std::size_t> next_waiting();

    std::vector<Job> m_jobs; // in the order the pages first show them
    std::map<std::uint64_t, std::size_t> m_by_serial;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_first_waiting = 0;
    bool m_stopping = false;
    WorkerBudget& m_budget;
    pictures::RunPictures* m_run;
    std::thread m_helper;
};

// The pictures of the list as the PDF drawn by cr embeds them (the list's pictures for vector output, in their
// order, for PaintOptions::pictures): for a picture read without decoding (renderer::PictureData::Encoded or Both) a
// stand-in for a PNG, and for a JPEG a surface carrying the JPEG itself; for a decoded picture a copy of it. A PNG
// that cannot be read gets no surface and is left out, as a picture that cannot be decoded. The list is left as it
// is, so it may be shared. The surfaces are kept with cr's target surface until it is destroyed: a picture met
// again (on another page) gets the same surface, which the PDF holds once. A drawn picture's stand-in is taken
// from the PreparedStandIns attached to the target, when there is one. Not to be called for one target from several
// threads at once.
std::vector<renderer::Picture> embedded_pictures(cairo_t* cr, const renderer::DisplayList& list);

} // namespace folio::output
