#pragma once

#include "core/cancel_token.hpp"
#include "export/batch.hpp"
#include "fonts/font_context.hpp"
#include "renderer/painter.hpp"

#include <memory>

// What one file of a conversion run becomes: the output formats and the loader that reads a file and writes it in
// the chosen format, for the batch runner.
namespace folio::output {

enum class OutputFormat { Pdf, Png, Jpg, Txt, Svg };

// "pdf", "png", "jpg", "txt" or "svg".
const char* format_extension(OutputFormat format);

// True for the formats written as one file per page (pictures, page scenes). Their files take the picture naming
// beside the target ("news-1.png", "news-2.png") and replace files of the same name, as picture export does, so a
// run writing them converts with Overwrite::Yes.
bool writes_pages(OutputFormat format);

// Whether the files of a run share the pictures converted for them (see RunPictures): a picture an earlier file
// converted is not converted again. Worth it for more than one file.
enum class SharedPictures { No, Yes };

struct ConversionSettings {
    OutputFormat format = OutputFormat::Pdf;
    float dpi = 150; // pictures only
    SharedPictures shared_pictures = SharedPictures::Yes;
};

// The loader of a conversion run: reads each file with the shared font state (the `LoadError` sentence when it
// cannot) and writes it in the chosen format, text drawn through `text`. A cancelled `interrupt` stops the loads
// in progress (the runner then leaves their files Waiting). Safe to call on several threads at once.
FileLoader conversion_loader(const ConversionSettings& settings, std::shared_ptr<fonts::FontContext> fonts,
    std::shared_ptr<const renderer::TextShaper> text, CancelToken interrupt = {});

} // namespace folio::output
