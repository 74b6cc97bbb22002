#include "pictures/base64.hpp"
#include "pubdoc/document.hpp"

namespace folio::pubdoc {

std::string standalone_svg(const PageScene& scene)
{
    if (scene.pictures.empty())
        return scene.svg;
    // The walker writes a drawn picture's name as the last attribute of its <image> element.
    constexpr std::string_view marker = "xlink:href=\"drawn:";
    constexpr std::size_t name_start = 12; // after xlink:href="
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = scene.svg.find(marker); at != std::string::npos; at = scene.svg.find(marker, at + 1)) {
        const std::size_t start = at + name_start;
        const std::size_t end = scene.svg.find('"', start);
        if (end == std::string::npos)
            break;
        const auto index = pictures::drawn_picture_index(std::string_view(scene.svg).substr(start, end - start));
        if (!index || *index >= scene.pictures.size() || !scene.pictures[*index])
            continue;
        const auto& png = scene.pictures[*index]->png();
        out.append(scene.svg, copied, start - copied);
        out += "data:image/png;base64,";
        out += pictures::encode_base64(png);
        copied = end;
    }
    out.append(scene.svg, copied);
    return out;
}

} // namespace folio::pubdoc
