#pragma once

// The embedded pictures of the corpus, pulled from the parser's event streams: every picture fill and image object
// with its media type, its base64 text and the size it is shown at. For measurements and benchmarks.
#include "bridge/bridge.h"
#include "pubdoc/event_stream.hpp"
#include "pubdoc/property_values.hpp"
#include "support/corpus.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace folio::test {

struct CorpusPicture {
    std::string file; // relative to the corpus folder
    std::string mime_type;
    std::string base64;
    float width_pt = 0;
    float height_pt = 0;
    bool is_fill = false;
};

namespace detail {

    // The shown size of a picture fill: the size of the shape drawn next, from its rectangle or its points.
    inline std::pair<float, float> next_shape_size(const std::vector<pubdoc::Event>& events, std::size_t from)
    {
        for (std::size_t i = from + 1; i < events.size() && i < from + 4; ++i) {
            const auto& p = events[i].p;
            if (auto w = pubdoc::read_length(p, "svg:width"), h = pubdoc::read_length(p, "svg:height"); w && h)
                return { std::fabs(*w), std::fabs(*h) };
            auto points = pubdoc::read_list(p, "svg:points");
            if (points.empty())
                continue;
            float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (const auto* point : points) {
                auto x = pubdoc::read_length(*point, "svg:x"), y = pubdoc::read_length(*point, "svg:y");
                if (x && y) {
                    x0 = std::min(x0, *x), x1 = std::max(x1, *x);
                    y0 = std::min(y0, *y), y1 = std::max(y1, *y);
                }
            }
            if (x1 >= x0 && y1 >= y0)
                return { x1 - x0, y1 - y0 };
        }
        return { 144, 144 };
    }

} // namespace detail

inline std::vector<CorpusPicture> corpus_pictures()
{
    std::vector<CorpusPicture> pictures;
    const auto root = corpus_folder();
    for (const auto& file : corpus_files()) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const std::string data = bytes.str();
        EventBuffer* buffer = nullptr;
        if (bridge_record_events(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), &buffer) != BRIDGE_OK)
            continue;
        std::uint64_t length = 0;
        const std::uint8_t* json = bridge_events_bytes(buffer, &length);
        auto events = pubdoc::read_event_stream(std::string_view(reinterpret_cast<const char*>(json), length));
        bridge_events_free(buffer);
        if (!events)
            continue;
        const std::string name = std::filesystem::relative(file, *root).string();
        for (std::size_t i = 0; i < events->size(); ++i) {
            const auto& event = (*events)[i];
            const bool fill = event.e == "setStyle";
            auto text = pubdoc::read_text(event.p, fill ? "draw:fill-image" : "office:binary-data");
            if (!text || (!fill && event.e != "drawGraphicObject"))
                continue;
            // A style keeps its picture after the fill changes; only a bitmap fill shows it.
            if (fill && pubdoc::read_text(event.p, "draw:fill") != "bitmap")
                continue;
            CorpusPicture picture;
            picture.file = name;
            picture.mime_type = std::string(pubdoc::read_text(event.p, "librevenge:mime-type").value_or(""));
            picture.base64 = std::string(*text);
            picture.is_fill = fill;
            if (fill) {
                std::tie(picture.width_pt, picture.height_pt) = detail::next_shape_size(*events, i);
            } else {
                picture.width_pt = pubdoc::read_length(event.p, "svg:width").value_or(144);
                picture.height_pt = pubdoc::read_length(event.p, "svg:height").value_or(144);
            }
            pictures.push_back(std::move(picture));
        }
    }
    return pictures;
}

} // namespace folio::test
