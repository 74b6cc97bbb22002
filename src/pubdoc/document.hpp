#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace folio::pubdoc {

// The SVG text of one page, in points, as the renderer and the exporters read it.
struct PageScene {
    std::string svg;
};

// One finished page of a publication.
struct Page {
    PageScene scene;
    std::string text; // UTF-8, line feeds between lines; empty or ending in one line feed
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
