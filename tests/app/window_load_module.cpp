// A module made as the window's is (its static libraries hidden, the bridge's functions those of
// tools/folioscope/window_bridge.cpp), whose one function records and loads a publication as the window does.
#include "app/window_load.hpp"
#include "program_bridge.hpp"
#include "pubdoc/loader.hpp"
#include "renderer/page_renderer.hpp"
#include "support/test_fonts.hpp"

// C linkage and default visibility let the test find this function by the name
// "folio_test_window_load"; it fills the caller's WindowLoad.
extern "C" __attribute__((visibility("default"))) void folio_test_window_load(
    const folio::cli::ProgramBridge* bridge, const char* path, folio::test::WindowLoad* out)
{
    folio::cli::parse_through(*bridge);

    std::vector<std::uint8_t> bytes;
    // A file that cannot be opened leaves bytes empty, and the recording's code for that empty
    // input is still stored.
    if (FILE* file = std::fopen(path, "rb")) {
        std::uint8_t chunk[1 << 16];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(file);
    }
    EventBuffer* events = nullptr;
    out->code = bridge_record_events_apart(bytes.data(), bytes.size(), &events);
    std::uint64_t length = 0;
    // A null stream leaves out->stream empty.
    if (const std::uint8_t* stream = bridge_events_bytes(events, &length))
        out->stream.assign(reinterpret_cast<const char*>(stream), length);
    for (std::uint64_t i = 0; i < bridge_events_binary_count(events); ++i) {
        const std::uint8_t* object = bridge_events_binary(events, i, &length);
        out->binaries.emplace_back(object, object + length);
    }
    // Freed only after the stream and every binary have been copied, because those pointers point
    // into events.
    bridge_events_free(events);

    auto document = folio::pubdoc::load_publication(path, *folio::test::make_test_font_context());
    // On failure only the error is set, so scenes, size and pixels stay empty.
    if (!document) {
        out->error = document.error().message();
        return;
    }
    for (const auto& page : (*document)->pages)
        out->scenes.push_back(folio::pubdoc::standalone_svg(page.scene));
    // Renders only the first page at 36 dpi; if the render fails, width and height stay 0 and
    // pixels stays empty.
    if (auto raster = folio::renderer::render_page((*document)->pages.front(), 36, nullptr)) {
        out->width = raster->width;
        out->height = raster->height;
        out->pixels = std::move(raster->pixels);
    }
}
