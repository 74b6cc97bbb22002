// The window's loads parse through the program's bridge: a module made as the window's is records a publication
// with its pictures kept apart as bytes, as the program itself does, and loads the same pages with the same pixels.
// A module with a bridge of its own would get every picture as Base64 text, since libmspub asks the program, not the
// module, for a picture's text.
#include "app/window_load.hpp"
#include "platform/shared_module.hpp"
#include "program_bridge.hpp"
#include "pubdoc/loader.hpp"
#include "renderer/page_renderer.hpp"
#include "support/corpus.hpp"
#include "support/test_fonts.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using LoadInModule = void (*)(const folio::cli::ProgramBridge*, const char*, folio::test::WindowLoad*);

} // namespace

TEST(WindowLoad, PicturesArriveAsBytesAndLookTheSame)
{
    FOLIO_REQUIRE_CORPUS();
    auto symbol = folio::platform::load_module_symbol(WINDOW_LOAD_MODULE, "folio_test_window_load");
    ASSERT_TRUE(symbol) << symbol.error();
    auto load_in_module = reinterpret_cast<LoadInModule>(*symbol);
    const folio::cli::ProgramBridge bridge = folio::cli::linked_bridge();

    // PNG and JPEG pictures the pages pass through as the file holds them; GIFs the load draws.
    for (const char* name :
        { "GrafDaniel+Authentifizierung21Jh/Poster2.pub", "apache+poi/test-data-publisher-SampleBrochure.pub" }) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = *folio::test::corpus_folder() / name;
        folio::test::WindowLoad window;
        load_in_module(&bridge, file.c_str(), &window);

        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EventBuffer* events = nullptr;
        ASSERT_EQ(bridge_record_events_apart(bytes.data(), bytes.size(), &events), BRIDGE_OK);
        std::uint64_t length = 0;
        const std::uint8_t* stream = bridge_events_bytes(events, &length);
        const std::string own_stream(reinterpret_cast<const char*>(stream), length);
        const std::uint64_t own_binaries = bridge_events_binary_count(events);
        bridge_events_free(events);

        ASSERT_EQ(window.code, BRIDGE_OK);
        ASSERT_GT(own_binaries, 0u);
        EXPECT_EQ(window.binaries.size(), own_binaries);
        EXPECT_NE(window.stream.find("\"binary:0\""), std::string::npos);
        EXPECT_TRUE(window.stream == own_stream) << "the module's stream differs from the program's";

        auto document = folio::pubdoc::load_publication(file, *folio::test::make_test_font_context());
        ASSERT_TRUE(document) << document.error().message();
        ASSERT_EQ(window.error, "");
        ASSERT_EQ(window.scenes.size(), (*document)->pages.size());
        for (std::size_t i = 0; i < window.scenes.size(); ++i)
            EXPECT_TRUE(window.scenes[i] == folio::pubdoc::standalone_svg((*document)->pages[i].scene))
                << "page " << i + 1;
        auto raster = folio::renderer::render_page((*document)->pages.front(), 36, nullptr);
        ASSERT_TRUE(raster);
        EXPECT_EQ(window.width, raster->width);
        EXPECT_EQ(window.height, raster->height);
        EXPECT_TRUE(window.pixels == raster->pixels) << "the module's first page has other pixels";
    }
}
