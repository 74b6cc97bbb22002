/*
 * Runs the thumbnail command by checking the three arguments, turning INPUT into a local path and
 * building a font database without the user's fonts. It then loads the publication with its
 * pictures kept as pixels, draws the first page as a PNG and writes that to OUTPUT. Each failure
 * prints one line on standard error and returns 1, or 2 for a usage error.
 */
#include "thumbnail.hpp"

#include "export/thumbnail.hpp"
#include "fonts/font_context.hpp"
#include "fonts/system_fonts.hpp"
#include "platform/linux/xdg_files.hpp"
#include "pubdoc/loader.hpp"
#include "renderer/glyph_shaper.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace folio::cli {

namespace fs = std::filesystem;

namespace {

    // Writes the file in place: a thumbnailer is handed a fresh name and must leave nothing else beside it.
    bool write_output(const fs::path& path, const std::string& bytes)
    {
        // O_TRUNC empties any file already at the name, so a shorter PNG never keeps stale bytes
        // at its end.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
            // A write interrupted by a signal is retried, and a short write carries on from
            // `done`.
            if (wrote < 0 && errno == EINTR)
                continue;
            // Zero or any other error ends the loop with `done` short of the size.
            if (wrote <= 0)
                break;
            done += std::size_t(wrote);
        }
        bool complete = done == bytes.size();
        // A failing close counts as an incomplete write too.
        if (::close(fd) != 0)
            complete = false;
        // The partial file is removed, so a failure leaves no OUTPUT.
        if (!complete)
            ::unlink(path.c_str());
        return complete;
    }

} // namespace

int run_thumbnail(const std::vector<std::string>& arguments)
{
    unsigned size = 0;
    // With no arguments the text is empty, from_chars then reports an error, and the usage check
    // below fails.
    const std::string& size_text = arguments.empty() ? std::string() : arguments[0];
    auto [end, error] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    // For example, "128px" stops `end` before the text's end, "-5" is an error for an unsigned
    // value, and "0" is rejected.
    if (arguments.size() != 3 || error != std::errc() || end != size_text.data() + size_text.size() || size == 0) {
        std::fprintf(stderr, "usage: folioscope --thumbnail SIZE INPUT OUTPUT\n");
        return 2;
    }
    auto input = platform::xdg::path_from_argument(arguments[1]);
    if (!input) {
        std::fprintf(stderr, "folioscope: %s: not a local file\n", arguments[1].c_str());
        return 1;
    }
    fonts::ignore_user_fonts();
    auto database = fonts::build_system_font_database(fonts::program_font_catalogue());
    // Without a system font database, loading goes on with an empty one rather than failing.
    if (!database)
        database = std::make_shared<const fonts::FontDatabase>(std::vector<fonts::FaceInfo> {});
    auto font_context = std::make_shared<fonts::FontContext>(std::move(database));
    // One page is drawn once, and the document let go.
    auto loaded = pubdoc::load_publication(*input, *font_context, {}, {}, pubdoc::PictureKeeping::Pixels);
    if (!loaded) {
        std::fprintf(stderr, "folioscope: %s: %s\n", input->c_str(), loaded.error().message().c_str());
        return 1;
    }
    renderer::GlyphShaper text(font_context);
    auto png = output::thumbnail_png((*loaded)->pages.front(), size, &text);
    if (!png) {
        std::fprintf(stderr, "folioscope: %s: %s\n", input->c_str(), png.error().c_str());
        return 1;
    }
    if (!write_output(arguments[2], *png)) {
        std::fprintf(stderr, "folioscope: %s: %s\n", arguments[2].c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace folio::cli
