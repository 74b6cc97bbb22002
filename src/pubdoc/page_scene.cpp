/*
 * Turns a page scene into one SVG text that carries its own pictures. Each picture name that the
 * walker wrote into an xlink:href attribute is replaced by a data URL: a drawn picture becomes
 * Base64 PNG, and a passed picture uses its own data URL.
 */
#include "pictures/base64.hpp"
#include "pubdoc/document.hpp"

namespace folio::pubdoc {

std::string standalone_svg(const PageScene& scene)
{
    if (scene.pictures.empty() && scene.passed.empty())
        return scene.svg;
    // The walker writes a picture's name as the last attribute of its <image> element.
    constexpr std::string_view marker = "xlink:href=\"";
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = scene.svg.find(marker); at != std::string::npos; at = scene.svg.find(marker, at + 1)) {
        const std::size_t start = at + marker.size();
        const std::size_t end = scene.svg.find('"', start);
        if (end == std::string::npos)
            break;
        const std::string_view name = std::string_view(scene.svg).substr(start, end - start);
        std::string url;
        if (const auto drawn = pictures::drawn_picture_index(name)) {
            if (*drawn >= scene.pictures.size() || !scene.pictures[*drawn])
                continue;
            url = "data:image/png;base64," + pictures::encode_base64(scene.pictures[*drawn]->png());
        } else if (const auto passed = pictures::passed_picture_index(name)) {
            if (*passed >= scene.passed.size() || !scene.passed[*passed].bytes)
                continue;
            url = pictures::data_url(scene.passed[*passed]);
        } else {
            continue;
        }
        // The text between the previous replaced value and this one is copied, then the URL. A
        // name with no picture behind it stays as written, because copied is not moved past it.
        out.append(scene.svg, copied, start - copied);
        out += url;
        copied = end;
    }
    out.append(scene.svg, copied);
    return out;
}

} // namespace folio::pubdoc
