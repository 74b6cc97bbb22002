#pragma once

#include "core/result.hpp"
#include "core/rgba_raster.hpp"
#include "pictures/picture_convert.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace folio::pictures {
class RowSink;
}

// Parts of the program kept in shared modules beside it, each loaded only by the runs that need it, so that a
// conversion or a file-manager preview never loads what they link: the window (GTK, GL, GLFW), the unattended
// update (the network, signature and archive libraries), the decoding of bitmaps (gdk-pixbuf) and the drawing of
// EMF pictures (libemf2svg, librsvg; several times dearer to load than the rest together, so a file with only WMF
// pictures or bitmaps does without it). WMF pictures are played by the program itself. An installed copy keeps them in
// lib/folioscope/ beside bin/; the build tree keeps them beside the program.
namespace folio::cli {

struct ProgramBridge;

inline constexpr const char* WINDOW_MODULE_FILE = "libfolioscope-window.so";
inline constexpr const char* UPDATE_MODULE_FILE = "libfolioscope-update.so";
inline constexpr const char* PICTURE_MODULE_FILE = "libfolioscope-pictures.so";
inline constexpr const char* EMF_MODULE_FILE = "libfolioscope-emf.so";

// The window module's function: runs the window with the arguments after the program name, parsing publications
// through `bridge` (the program's own: program_bridge.hpp), and returns the exit status. Exceptions stay inside the
// module.
using RunWindowFunction = int (*)(int count, const char* const* arguments, const ProgramBridge* bridge);
inline constexpr const char* RUN_WINDOW_SYMBOL = "folioscope_run_window";

// The update module's function: one unattended update of the installation this program belongs to. Returns the
// exit status (always 0: every failure of the background run is silent).
using AutoUpdateFunction = int (*)();
inline constexpr const char* AUTO_UPDATE_SYMBOL = "folioscope_auto_update";

// The EMF module's functions: draw_metafile and draw_metafile_rows of pictures/picture_drawer.hpp (every format),
// the result written to `out` (format is a MetafileFormat); the picture module's: draw_bitmap. The program's own
// functions of those names call them.
using DrawMetafileFunction = void (*)(int format, const std::uint8_t* bytes, std::size_t size,
    const pictures::PixelSize* pixels, std::optional<RgbaRaster>* out);
using DrawBitmapFunction = void (*)(const std::uint8_t* bytes, std::size_t size, std::optional<RgbaRaster>* out);
using DrawMetafileRowsFunction = bool (*)(int format, const std::uint8_t* bytes, std::size_t size,
    const pictures::PixelSize* pixels, std::uint32_t band_rows, pictures::RowSink* sink);
inline constexpr const char* DRAW_METAFILE_SYMBOL = "folioscope_draw_metafile";
inline constexpr const char* DRAW_METAFILE_ROWS_SYMBOL = "folioscope_draw_metafile_rows";
inline constexpr const char* DRAW_BITMAP_SYMBOL = "folioscope_draw_bitmap";

// Where the module `file` of `program` (the running executable, links resolved) is looked for, in order.
std::vector<std::filesystem::path> module_candidates(const std::filesystem::path& program, const std::string& file);

// Loads the module `file` of the running program and returns its exported `symbol`. Fails with a sentence.
Result<void*> load_program_module(const std::string& file, const std::string& symbol);

// Lets go of the resident pages of the module `file`'s code and constant data and of the libraries it brought in
// (platform::release_module_pages), once a run is done with it for now.
void release_program_module_pages(const std::string& file);

// Loads the window module and runs the window in this process. Returns the window's exit status, or 1 after
// saying why on standard error when the module cannot be loaded.
int run_window(const std::vector<std::string>& arguments);

// Loads the update module and runs one unattended update; a module that cannot be loaded is one more silent
// failure. Returns 0.
int run_auto_update();

} // namespace folio::cli
