// Developer tool: loads a Publisher file and writes each page's scene as page-N.svg and its text as page-N.txt.
#include "fonts/system_fonts.hpp"
#include "pubdoc/loader.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

bool write_file(const std::filesystem::path& path, const std::string& content)
{
    // trunc replaces any file of the same name.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the stream before its state is checked, so a failed write at flush time is
    // reported too.
    out.close();
    if (!out) {
        std::fprintf(stderr, "folioscope-scenes: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // A wrong argument count exits with 2. A file that cannot be loaded, or an output that cannot
    // be written, exits with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: folioscope-scenes FILE OUTDIR\n");
        return 2;
    }
    folio::fonts::FontContext fonts(folio::fonts::build_system_font_database());
    auto document = folio::pubdoc::load_publication(argv[1], fonts);
    if (!document) {
        std::fprintf(stderr, "%s\n", document.error().message().c_str());
        return 1;
    }
    std::filesystem::path outdir = argv[2];
    std::error_code ec;
    // The error_code form reports a failure here instead of throwing.
    std::filesystem::create_directories(outdir, ec);
    if (ec) {
        std::fprintf(stderr, "folioscope-scenes: cannot create %s: %s\n", outdir.c_str(), ec.message().c_str());
        return 1;
    }
    const auto& pages = (*document)->pages;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Pages are numbered from 1, so the first page writes page-1.svg and page-1.txt.
        std::string stem = "page-" + std::to_string(i + 1);
        const auto& page = pages[i];
        // The first failed write stops the run, leaving the pages already written in place.
        if (!write_file(outdir / (stem + ".svg"), folio::pubdoc::standalone_svg(page.scene))
            || !write_file(outdir / (stem + ".txt"), page.text))
            return 1;
        std::printf("%s: %s x %s pt, %zu bytes of scene, %llu unshown pictures\n", stem.c_str(),
            std::to_string(page.width).c_str(), std::to_string(page.height).c_str(), page.scene.svg.size(),
            static_cast<unsigned long long>(page.unshown_pictures));
    }
    return 0;
}
