#include "pubdoc/pictures.hpp"

#include "pictures/picture_convert.hpp"
#include "pictures/picture_recolour.hpp"
#include "pictures/pixel_size.hpp"
#include "pubdoc/page_walker.hpp"
#include "pubdoc/property_values.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace folio::pubdoc {

namespace {

    // Turns above this many degrees are drawn; smaller ones are noise from the file.
    constexpr float MIN_ROTATION = 0.01f;
    // Pictures narrower or lower than this many points are not drawn.
    constexpr float MIN_SIDE = 0.01f;
    constexpr float FALLBACK_TILE = 32.0f;

    // A turn of `degrees` clockwise on the page about (cx, cy).
    std::string rotation_text(float degrees, float cx, float cy)
    {
        if (!(std::fabs(degrees) > MIN_ROTATION))
            return {};
        std::string text = " transform=\"rotate(";
        append_scene_number(text, degrees);
        text += ' ';
        append_scene_number(text, cx);
        text += ' ';
        append_scene_number(text, cy);
        text += ")\"";
        return text;
    }

    float distance(Point a, Point b)
    {
        return std::hypot(b.x - a.x, b.y - a.y);
    }

    // The corners of a rectangle turned as rotation_text turns it.
    std::array<Point, 4> turned_corners(float x, float y, float w, float h, float rot)
    {
        std::array<Point, 4> corners { Point { x, y }, Point { x + w, y }, Point { x + w, y + h }, Point { x, y + h } };
        if (!(std::fabs(rot) > MIN_ROTATION))
            return corners;
        const double angle = -double(rot) * 3.14159265358979323846 / 180.0;
        const double c = std::cos(angle), s = std::sin(angle), cx = x + w / 2.0, cy = y + h / 2.0;
        for (Point& p : corners) {
            const double dx = p.x - cx, dy = p.y - cy;
            p = { float(cx + dx * c - dy * s), float(cy + dx * s + dy * c) };
        }
        return corners;
    }

    // Converts a picture for its place on the page. A metafile is drawn at 300 pixels per inch of the size at which
    // it can be seen: a picture placed wholly off the page shows nothing, so it is drawn at the smallest size rather
    // than at up to 4000 x 4000 pixels that would never appear. It is still converted, so that a picture that
    // cannot be drawn is counted as such wherever it lies. The scan-only pass lists the picture and converts nothing.
    std::optional<pictures::ConvertedPicture> convert_shown_picture(PageWalker& walker, std::string_view mime_type,
        const pictures::PictureBytes& data, float w, float h, bool shown)
    {
        const float shown_w = shown ? w : 0.0f, shown_h = shown ? h : 0.0f;
        if (walker.scan_only()) {
            if (PictureState& state = walker.picture_state(); state.list_requests)
                state.requests.add(mime_type, data, pictures::target_pixel_size(shown_w, shown_h));
            return std::nullopt;
        }
        LoadWatch* watch = walker.watch();
        if (watch) {
            // A load asked to stop converts no more pictures; its pages are thrown away.
            if (watch->stop_requested())
                return std::nullopt;
            watch->picture_met();
        }
        auto converted = pictures::convert_picture(walker.picture_state().cache, mime_type, data, shown_w, shown_h);
        if (watch)
            watch->picture_converted();
        return converted;
    }

    // Whether conversion draws this picture at the size it is shown (a metafile) rather than passing it through or
    // decoding it at its own pixel size.
    bool drawn_for_shape_size(std::string_view mime_type, const pictures::PictureBytes& bytes)
    {
        if (!bytes)
            return false;
        const auto action = pictures::choose_action(pictures::declared_kind(mime_type), *bytes);
        return action == pictures::PictureAction::DrawWmf || action == pictures::PictureAction::DrawEmf;
    }

    // The colour a picture was recoloured to: the parser marks such a picture "greyscale" and gives the colour as
    // fractions of red, green and blue. A greyscale picture without a colour shows in greys.
    std::optional<pictures::RecolourColour> recolour_of(const PropMap& props)
    {
        if (read_text(props, "draw:color-mode") != std::string_view("greyscale"))
            return std::nullopt;
        auto channel = [&](std::string_view name) {
            const float value = std::clamp(read_fraction(props, name).value_or(0.0f), 0.0f, 1.0f);
            return static_cast<std::uint8_t>(std::lround(value * 255.0f));
        };
        return pictures::RecolourColour { channel("draw:red"), channel("draw:green"), channel("draw:blue") };
    }

    // The picture as the page shows it: recoloured when the author recoloured it. A picture that cannot be
    // recoloured is shown as it is.
    pictures::ConvertedPicture shown_picture(
        PageWalker& walker, pictures::ConvertedPicture picture, const PropMap& props)
    {
        const auto colour = recolour_of(props);
        if (!colour)
            return picture;
        PictureState& state = walker.picture_state();
        const auto key = std::tuple { bool(picture.drawn),
            picture.drawn ? std::uintptr_t(picture.drawn->serial()) : std::uintptr_t(picture.passed.bytes.get()),
            std::uint32_t(colour->red) << 16 | std::uint32_t(colour->green) << 8 | colour->blue };
        auto found = state.recoloured.find(key);
        if (found == state.recoloured.end()) {
            std::shared_ptr<const pictures::DrawnPicture> drawn;
            if (auto recoloured = pictures::recolour_picture(picture, *colour))
                drawn = state.cache.keep(std::move(*recoloured));
            found = state.recoloured.emplace(key, std::move(drawn)).first;
        }
        if (found->second)
            return { {}, found->second };
        return picture;
    }

    // What the scene's <image> refers to: the name of the picture, passed through or drawn.
    std::string picture_href(PageWalker& walker, pictures::ConvertedPicture picture)
    {
        if (picture.drawn)
            return walker.drawn_picture_name(std::move(picture.drawn));
        return walker.passed_picture_name(std::move(picture.passed));
    }

    // The tile size of a picture fill that repeats the picture at its own size (see picture_tile_size).
    std::pair<float, float> tile_size(const pictures::ConvertedPicture& picture)
    {
        if (picture.drawn)
            return { float(picture.drawn->width()) * 0.75f, float(picture.drawn->height()) * 0.75f };
        if (!picture.passed.bytes)
            return { FALLBACK_TILE, FALLBACK_TILE };
        return picture_tile_size(*picture.passed.bytes);
    }

} // namespace

std::pair<float, float> picture_tile_size(std::span<const std::uint8_t> bytes)
{
    const auto size = pictures::read_pixel_size(bytes);
    if (!size)
        return { FALLBACK_TILE, FALLBACK_TILE };
    // One pixel is 1/96 inch.
    return { float(size->width) * 0.75f, float(size->height) * 0.75f };
}

std::string paint_picture_fill(PageWalker& walker, const PropMap& style, const Outline& outline)
{
    const auto mime_type = read_text(style, "librevenge:mime-type");
    const auto text = read_text(style, "draw:fill-image");
    if (!mime_type || !text || outline.points.empty())
        return {};

    float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
    float max_x = -min_x, max_y = -min_x;
    for (const Point& p : outline.points) {
        if (!std::isnan(p.x)) {
            min_x = std::min(min_x, p.x);
            max_x = std::max(max_x, p.x);
        }
        if (!std::isnan(p.y)) {
            min_y = std::min(min_y, p.y);
            max_y = std::max(max_y, p.y);
        }
    }
    if (!std::isfinite(min_x) || !std::isfinite(max_x) || !std::isfinite(min_y) || !std::isfinite(max_y))
        return {};
    const float cx = (min_x + max_x) / 2, cy = (min_y + max_y) / 2;

    const float rot = read_number(style, "librevenge:rotate").value_or(0.0f);
    const bool rotated = std::fabs(rot) > MIN_ROTATION;
    float w = max_x - min_x, h = max_y - min_y;
    float turn = -rot;
    if (rotated && outline.points.size() >= 4) {
        // The sides of the unrotated rectangle, and its turn: the picture lies along the outline's first side, from
        // its first corner to its second. The parser's angle does not say which way the outline was turned (a
        // picture turned 56 degrees comes with a rectangle turned 56 degrees clockwise, and old files give angles
        // in other units), so the outline decides.
        const Point a = outline.points[0], b = outline.points[1];
        w = distance(a, b);
        h = distance(b, outline.points[2]);
        if (w > 0)
            turn = float(std::atan2(double(b.y) - a.y, double(b.x) - a.x) * 180.0 / 3.14159265358979323846);
    }
    if (!(w >= MIN_SIDE) || !(h >= MIN_SIDE))
        return {};

    if (walker.has_open_page())
        walker.record_rectangle(min_x, min_y, max_x, max_y);

    const pictures::PictureBytes data = walker.picture_state().store->find(*text);
    auto converted = convert_shown_picture(walker, *mime_type, data, w, h, walker.shows_on_page(outline.points));
    if (walker.scan_only())
        return {};
    if (!converted) {
        if (walker.has_open_page())
            walker.count_unshown_picture();
        return {};
    }
    const pictures::ConvertedPicture picture = shown_picture(walker, std::move(*converted), style);

    std::string markup;
    if (read_text(style, "style:repeat") == "stretch") {
        const std::string clip = "c" + std::to_string(walker.next_paint_server_id());
        markup = "<clipPath id=\"" + clip + "\"><path d=\"" + outline.d + "\"/></clipPath>\n<g clip-path=\"url(#" + clip
            + ")\"><image x=\"";
        append_scene_number(markup, cx - w / 2);
        markup += "\" y=\"";
        append_scene_number(markup, cy - h / 2);
        markup += "\" width=\"";
        append_scene_number(markup, w);
        markup += "\" height=\"";
        append_scene_number(markup, h);
        markup += "\" preserveAspectRatio=\"none\"" + rotation_text(turn, cx, cy) + " xlink:href=\"";
        markup += picture_href(walker, picture);
        markup += "\"/></g>\n";
        return markup;
    }

    // Tiles start at the top-left corner of the bounding box and are not turned with the shape. A metafile was
    // drawn for the shape's own size, so its pixels say nothing of a natural size: reading them at 96 per inch
    // would make each tile 3.125 times the shape, showing only its top-left part. It fills the shape once instead.
    const auto [tile_w, tile_h] = drawn_for_shape_size(*mime_type, data) ? std::pair { w, h } : tile_size(picture);
    const std::string pattern = "p" + std::to_string(walker.next_paint_server_id());
    markup = "<pattern id=\"" + pattern + "\" patternUnits=\"userSpaceOnUse\" x=\"";
    append_scene_number(markup, min_x);
    markup += "\" y=\"";
    append_scene_number(markup, min_y);
    markup += "\" width=\"";
    append_scene_number(markup, tile_w);
    markup += "\" height=\"";
    append_scene_number(markup, tile_h);
    markup += "\"><image width=\"";
    append_scene_number(markup, tile_w);
    markup += "\" height=\"";
    append_scene_number(markup, tile_h);
    markup += "\" preserveAspectRatio=\"none\" xlink:href=\"";
    markup += picture_href(walker, picture);
    markup += "\"/></pattern>\n<path d=\"" + outline.d + "\" fill=\"url(#" + pattern + ")\"/>\n";
    return markup;
}

void draw_image_object(PageWalker& walker, const PropMap& props)
{
    const auto x = read_length(props, "svg:x"), y = read_length(props, "svg:y");
    const auto w = read_length(props, "svg:width"), h = read_length(props, "svg:height");
    if (!x || !y || !w || !h)
        return;
    if (walker.has_open_page())
        walker.record_rectangle(*x, *y, *x + *w, *y + *h);

    const auto mime_type = read_text(props, "librevenge:mime-type");
    const auto text = read_text(props, "office:binary-data");
    if (!mime_type || !text || !(*w >= MIN_SIDE) || !(*h >= MIN_SIDE))
        return;
    const float rot = read_number(props, "librevenge:rotate").value_or(0.0f);
    const pictures::PictureBytes data = walker.picture_state().store->find(*text);
    auto converted = convert_shown_picture(
        walker, *mime_type, data, *w, *h, walker.shows_on_page(turned_corners(*x, *y, *w, *h, rot)));
    if (walker.scan_only())
        return;
    if (!converted) {
        if (walker.has_open_page())
            walker.count_unshown_picture();
        return;
    }
    const std::string href = picture_href(walker, shown_picture(walker, std::move(*converted), props));
    std::string markup = "<image x=\"";
    append_scene_number(markup, *x);
    markup += "\" y=\"";
    append_scene_number(markup, *y);
    markup += "\" width=\"";
    append_scene_number(markup, *w);
    markup += "\" height=\"";
    append_scene_number(markup, *h);
    markup += "\" preserveAspectRatio=\"none\"" + rotation_text(-rot, *x + *w / 2, *y + *h / 2) + " xlink:href=\"";
    markup += href;
    markup += "\"/>\n";
    walker.append_markup(markup);
}

} // namespace folio::pubdoc
