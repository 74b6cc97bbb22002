#pragma once

#include "pictures/drawn_picture.hpp"
#include "pictures/passed_picture.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace folio::pubdoc {

// The SVG text of one page, in points, as the renderer and the exporters read it. Pictures are not in the text: it
// names them and they sit beside it, shared with other pages that show them: pictures drawn here
// (pictures::drawn_picture_name) and pictures passed through as the file holds them, PNG and JPEG
// (pictures::passed_picture_name). A scene written by hand may carry pictures as data URLs too.
struct PageScene {
    std::string svg;
    pictures::DrawnPictureList pictures;
    std::vector<pictures::PassedPicture> passed;
};

// The scene as an SVG document of its own, for whoever reads it without this program: each picture it names written
// in as a data URL ("data:image/png;base64,..."), a drawn picture's PNG encoded once for all who ask.
std::string standalone_svg(const PageScene& scene);

// One run of text where the page draws it, kept so that text can be found and marked on the page without
// reading the file again. Positions are page points before the frame's rotation, which turns them about the centre.
struct PlacedText {
    std::string text; // UTF-8, as drawn: no trailing spaces
    std::vector<float> ends; // for each code point of `text`, where it ends, measured from x
    float x = 0; // start of the baseline
    float y = 0;
    float ascent = 0; // points above the baseline
    float descent = 0; // points below it
    float rotation = 0; // degrees
    float centre_x = 0;
    float centre_y = 0;

    float width() const { return ends.empty() ? 0.0f : ends.back(); }
};

// One finished page of a publication.
struct Page {
    PageScene scene;
    std::string text; // UTF-8, line feeds between lines; empty or ending in one line feed
    std::vector<PlacedText> placed_text; // in reading order
    std::vector<std::string> replaced_fonts; // each name once, in order of first report
    std::uint64_t unshown_pictures = 0;
    float width = 0; // points
    float height = 0;
};

// A loaded publication: its pages in the order the parser reported them, never empty. Loaded documents never
// change and are shared between threads as shared_ptr<const Document>.
struct Document {
    std::vector<Page> pages;
};

// Why a file could not be loaded.
struct LoadError {
    // Stopped: the load was asked to stop before it finished; not a fault of the file, and not shown.
    enum class Kind { Unreadable, NotPublisher, Damaged, NoPages, Stopped };

    Kind kind;
    std::string description; // the system's description of a read failure (Unreadable only)

    static LoadError unreadable(std::string description) { return { Kind::Unreadable, std::move(description) }; }
    static LoadError not_publisher() { return { Kind::NotPublisher, {} }; }
    static LoadError damaged() { return { Kind::Damaged, {} }; }
    static LoadError no_pages() { return { Kind::NoPages, {} }; }
    static LoadError stopped() { return { Kind::Stopped, {} }; }

    // The sentence shown to the user.
    std::string message() const;

    friend bool operator==(const LoadError&, const LoadError&) = default;
};

} // namespace folio::pubdoc
