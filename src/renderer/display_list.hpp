#pragma once

#include "pictures/drawn_picture.hpp"

#include <cairo.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace folio::renderer {

// What a page scene draws, read once and ready for painting: a flat list of operations in drawing order with
// groups as begin/end pairs, plus the clip paths, paint servers and decoded pictures they refer to. Coordinates are
// the scene's user units (points).

struct Point {
    double x = 0;
    double y = 0;
};

// Bounds of a shape's geometry (no stroke), which is the box that bounding-box gradients and patterns span.
struct Bounds {
    double x0 = 0;
    double y0 = 0;
    double x1 = -1;
    double y1 = -1;

    bool empty() const { return x1 < x0 || y1 < y0; }
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

enum class PathVerb : std::uint8_t { Move, Line, Curve, Close };

// Absolute path geometry: Move and Line take one point, Curve three (two controls and the end), Close none. Arcs and
// quadratic curves are already turned into cubic curves.
struct Path {
    std::vector<PathVerb> verbs;
    std::vector<Point> points;
    Bounds bounds;
};

struct Rgb {
    float r = 0;
    float g = 0;
    float b = 0;
};

enum class PaintKind : std::uint8_t { None, Colour, Server };

struct Paint {
    PaintKind kind = PaintKind::None;
    Rgb colour;
    std::uint32_t server = 0; // index into DisplayList::servers when kind is Server
};

enum class FillRule : std::uint8_t { NonZero, EvenOdd };
enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

struct Style {
    Paint fill { PaintKind::Colour, {}, 0 };
    float fill_opacity = 1;
    FillRule fill_rule = FillRule::NonZero;
    Paint stroke;
    float stroke_opacity = 1;
    double stroke_width = 1;
    LineCap line_cap = LineCap::Butt;
    LineJoin line_join = LineJoin::Miter;
    double miter_limit = 4;
    std::vector<double> dashes;
    double dash_offset = 0;
};

enum class FontStyle : std::uint8_t { Normal, Italic, Oblique };

struct BeginGroup {
    std::optional<cairo_matrix_t> transform;
    std::optional<std::uint32_t> clip; // index into DisplayList::clips
};

struct EndGroup { };

struct Shape {
    Path path;
    Style style;
    std::optional<cairo_matrix_t> transform;
};

enum class AspectRatio : std::uint8_t { None, Meet };

struct Image {
    std::uint32_t picture = 0; // index into DisplayList::pictures
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    AspectRatio aspect = AspectRatio::None;
    std::optional<cairo_matrix_t> transform;
};

struct Text {
    double x = 0;
    double y = 0;
    std::string text; // UTF-8, white space already handled
    std::vector<std::string> families; // in order of preference, quotes removed
    double size = 16;
    int weight = 400;
    int stretch = 100; // CSS font-stretch percentage
    FontStyle style = FontStyle::Normal;
    Style paint;
    std::optional<cairo_matrix_t> transform;
    // A copy of letters drawn for an effect (aria-hidden): its glyphs are painted as shapes, so that vector output
    // holds the words once.
    bool hidden = false;
};

using Operation = std::variant<BeginGroup, EndGroup, Shape, Image, Text>;

struct ClipShape {
    Path path;
    FillRule rule = FillRule::NonZero;
    std::optional<cairo_matrix_t> transform;
};

struct ClipPath {
    std::vector<ClipShape> shapes; // the clip is their union, in the user space of the group it clips
};

struct GradientStop {
    double offset = 0;
    Rgb colour;
    float opacity = 1;
};

struct LinearGradient {
    double x1 = 0, y1 = 0, x2 = 1, y2 = 0;
};

struct RadialGradient {
    double cx = 0.5, cy = 0.5, r = 0.5, fx = 0.5, fy = 0.5;
};

enum class Spread : std::uint8_t { Pad, Reflect, Repeat };

struct Gradient {
    std::variant<LinearGradient, RadialGradient> geometry;
    bool user_space = false; // gradientUnits="userSpaceOnUse"; bounding-box fractions otherwise
    Spread spread = Spread::Pad;
    std::optional<cairo_matrix_t> transform;
    std::vector<GradientStop> stops;
};

// A tile of pictures repeated over the plane, starting at (x, y).
struct Pattern {
    double x = 0, y = 0, width = 0, height = 0;
    bool user_space = false; // patternUnits="userSpaceOnUse"; bounding-box fractions otherwise
    std::optional<cairo_matrix_t> transform;
    std::vector<Image> images; // in the tile's own user space
};

struct PaintServer {
    std::variant<Gradient, Pattern> value;
};

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

enum class EncodedFormat : std::uint8_t { None, Png, Jpeg };

// A picture decoded from a data URL. surface is null when the data could not be decoded; such pictures are left out.
// JPEG pictures keep their original bytes on the surface as JPEG MIME data, so vector output embeds the JPEG itself.
// Read for embedding (PictureData::Encoded), a PNG or JPEG picture is not decoded: `encoded` holds its bytes, width
// and height come from its header, and surface stays null until the vector output sets a stand-in for it.
// A picture drawn here that keeps its pixels is not encoded for embedding either: `drawn` holds it, and vector output
// embeds its pixels.
struct Picture {
    std::shared_ptr<cairo_surface_t> surface;
    int width = 0;
    int height = 0;
    EncodedFormat format = EncodedFormat::None;
    std::shared_ptr<const std::vector<std::uint8_t>> encoded;
    std::shared_ptr<const pictures::DrawnPicture> drawn;

    // False for a picture left out (it could not be read, or the scene's budget was spent).
    bool readable() const { return surface || encoded || drawn; }
};

struct DisplayList {
    double width = 0; // the size the scene declares, in user units
    double height = 0;
    std::optional<cairo_matrix_t> view_box; // maps the view box onto width x height when it is not the identity
    std::vector<Operation> operations;
    std::vector<ClipPath> clips;
    std::vector<PaintServer> servers;
    std::vector<Picture> pictures;
    // Read with PictureData::Both: the same pictures, in the same order, as PictureData::Encoded reads them, for
    // vector output. Empty otherwise.
    std::vector<Picture> vector_pictures;
    std::size_t undecodable_pictures = 0;
};

// The pictures vector output draws: those read for it when the list has them, else the list's own.
inline const std::vector<Picture>& pictures_for_vector(const DisplayList& list)
{
    return list.vector_pictures.empty() ? list.pictures : list.vector_pictures;
}

} // namespace folio::renderer
