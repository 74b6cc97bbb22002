/*
 * Draws a display list onto a cairo context. paint_scene checks the context, builds a Painter and
 * runs it, then reports any cairo error. Painter::run walks the operations in order: groups save
 * cairo state, transform and clip, and shapes, pictures and text are drawn under them. Each draw
 * turns its paint into a cairo pattern through source, which fits colours, gradients and picture
 * patterns to the element's bounds. Open groups keep a stack of pending masks. A clip made of
 * several shapes draws the group's content into a pushed group, which end_group then masks with
 * the union of the shapes. Elements with singular transforms are left out, and a group with one
 * skips everything up to its matching end.
 */
#include "renderer/painter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace folio::renderer {

namespace {

    // A dashed stroke of more pieces than this is drawn solid: tiny dashes along an absurdly long path would keep the
    // stroker busy for minutes.
    constexpr double MAX_DASHES = 200000;
    // Text whose em would reach this many device pixels is left out by draw_text.
    constexpr double MAX_EM_PIXELS = 30000;
    // The faintest fill cairo still writes: it leaves out sources whose alpha is at most 255/65535.
    constexpr double INVISIBLE_TEXT_ALPHA = 0.005;

    // True when m can be undone. Its determinant must be finite and larger than 1e-12 in size, so
    // a scale that nearly collapses an axis counts as singular. The translation part plays no
    // role.
    bool invertible(const cairo_matrix_t& m)
    {
        const double determinant = m.xx * m.yy - m.yx * m.xy;
        return std::isfinite(determinant) && std::abs(determinant) > 1e-12;
    }

    // Deleter that lets std::unique_ptr own a cairo pattern, so every early return releases it.
    struct PatternRelease {
        void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
    };
    using PatternHandle = std::unique_ptr<cairo_pattern_t, PatternRelease>;

    // Replays the path into cr's current path. Points are taken in step with the verbs: one for a
    // move or line, three for a curve and none for a close, so the point count must match the
    // verbs.
    void append_path(cairo_t* cr, const Path& path)
    {
        const Point* p = path.points.data();
        for (PathVerb verb : path.verbs) {
            switch (verb) {
            case PathVerb::Move:
                cairo_move_to(cr, p->x, p->y);
                ++p;
                break;
            case PathVerb::Line:
                cairo_line_to(cr, p->x, p->y);
                ++p;
                break;
            case PathVerb::Curve:
                cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
                p += 3;
                break;
            case PathVerb::Close:
                cairo_close_path(cr);
                break;
            }
        }
    }

    // Length of the path's control polygon: an upper bound of its arc length.
    double polygon_length(const Path& path)
    {
        double length = 0;
        Point last {};
        for (const Point& p : path.points) {
            length += std::hypot(p.x - last.x, p.y - last.y);
            last = p;
        }
        return length;
    }

    // Anything but even-odd becomes nonzero winding.
    cairo_fill_rule_t fill_rule(FillRule rule)
    {
        return rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
    }

    // Every spread other than reflect and repeat, pad included, extends the end colours outward.
    cairo_extend_t extend(Spread spread)
    {
        switch (spread) {
        case Spread::Reflect:
            return CAIRO_EXTEND_REFLECT;
        case Spread::Repeat:
            return CAIRO_EXTEND_REPEAT;
        default:
            return CAIRO_EXTEND_PAD;
        }
    }

    class Painter {
    public:
        // Chooses which picture surfaces to draw with and starts m_blank from over_white. A
        // replacement picture list of another size aborts the program, because images look
        // pictures up by the list's own indices.
        Painter(cairo_t* cr, const DisplayList& list, const PaintOptions& options)
            : m_cr(cr)
            , m_list(list)
            , m_options(options)
            , m_pictures(options.pictures ? *options.pictures : list.pictures)
            , m_blank(options.over_white)
        {
            if (m_pictures.size() != list.pictures.size()) {
                std::fprintf(stderr, "%s:%d: pictures handed to the painter do not match the display list\n", __FILE__,
                    __LINE__);
                std::abort();
            }
        }

        void run();

    private:
        // A cairo source for a paint over geometry with the given bounds, or null when nothing is to be painted.
        PatternHandle source(const Paint& paint, float opacity, const Bounds& bounds) const;
        PatternHandle gradient_source(const Gradient& gradient, float opacity, const Bounds& bounds) const;
        PatternHandle pattern_source(const Pattern& pattern, const Bounds& bounds) const;
        // Fills (fill = true) or strokes the current path with the paint; keeps the path.
        void draw_with(const Paint& paint, float opacity, const Bounds& bounds, bool fill);
        void draw_picture(const Image& image);

        void begin_group(const BeginGroup& group);
        void end_group();
        void draw_shape(const Shape& shape);
        void draw_image(const Image& image);
        void draw_text(const Text& text);
        void apply_stroke_style(const Style& style, const Path& path);

        cairo_t* m_cr;
        const DisplayList& m_list;
        const PaintOptions& m_options;
        // Either options.pictures or the list's own pictures; image.picture indexes into it.
        const std::vector<Picture>& m_pictures;
        // For each open group, the clip it must apply as a mask when it ends (clips of several shapes), if any.
        std::vector<const ClipPath*> m_masks;
        std::size_t m_skipping = 0; // depth inside a group that is not drawn
        // Nothing is drawn yet onto the white target, outside any group drawn aside (over_white).
        bool m_blank;
        std::size_t m_aside = 0; // open groups drawn aside to be masked
    };

    // Opaque white over opaque white is opaque white, at every edge too: such a shape changes nothing on a blank page.
    bool white_fill_only(const Style& style)
    {
        // A stroke counts only if it has paint, opacity and width, the same test draw_shape makes.
        // A white fill with an invisible stroke is therefore still skipped.
        const bool stroke = style.stroke.kind != PaintKind::None && style.stroke_opacity > 0 && style.stroke_width > 0;
        return !stroke && style.fill.kind == PaintKind::Colour && style.fill_opacity >= 1 && style.fill.colour.r == 1
            && style.fill.colour.g == 1 && style.fill.colour.b == 1;
    }

    void Painter::run()
    {
        // One save for the whole list is restored on every return, so cr is left as the caller had
        // it.
        cairo_save(m_cr);
        // The view box maps the scene into cr's units. A singular one means nothing can be seen,
        // so the page is left untouched.
        if (m_list.view_box) {
            if (!invertible(*m_list.view_box)) {
                cairo_restore(m_cr);
                return;
            }
            cairo_transform(m_cr, &*m_list.view_box);
        }
        for (const Operation& operation : m_list.operations) {
            // Inside a skipped group only nesting is tracked. Each BeginGroup deepens it and each
            // EndGroup lifts it, so the EndGroup that matches the skipped group brings the count
            // back to zero. The skipped group made no save and no mask entry, so no end_group call
            // is owed for it.
            if (m_skipping > 0) {
                if (std::holds_alternative<BeginGroup>(operation))
                    ++m_skipping;
                else if (std::holds_alternative<EndGroup>(operation))
                    --m_skipping;
                continue;
            }
            // The last branch takes whatever alternative is left, which must be Text for draw_text
            // to accept it.
            std::visit(
                [this](const auto& op) {
                    using T = std::decay_t<decltype(op)>;
                    if constexpr (std::is_same_v<T, BeginGroup>)
                        begin_group(op);
                    else if constexpr (std::is_same_v<T, EndGroup>)
                        end_group();
                    else if constexpr (std::is_same_v<T, Shape>)
                        draw_shape(op);
                    else if constexpr (std::is_same_v<T, Image>)
                        draw_image(op);
                    else
                        draw_text(op);
                },
                operation);
        }
        // Groups the list left open are closed here. This restores each of their saves and masks
        // and composites each group drawn aside, all before run's own restore.
        while (!m_masks.empty())
            end_group();
        cairo_restore(m_cr);
    }

    void Painter::begin_group(const BeginGroup& group)
    {
        // A singular group transform hides the whole group, and run then skips up to its EndGroup.
        // No save and no mask entry are made, which matches the end_group call that never comes.
        if (group.transform && !invertible(*group.transform)) {
            m_skipping = 1;
            return;
        }
        // Each entered group saves once and end_group restores once, so the transform and clip end
        // with the group.
        cairo_save(m_cr);
        if (group.transform)
            cairo_transform(m_cr, &*group.transform);
        const ClipPath* mask = nullptr;
        if (group.clip) {
            const ClipPath& clip = m_list.clips[*group.clip];
            // One clip shape with a usable transform becomes a plain cairo clip. Its path is built
            // under the shape's transform inside a separate save and restore. Cairo keeps the path
            // in device space, so the path survives the restore, while the group's own transform
            // stays in force for the content.
            if (clip.shapes.size() == 1 && (!clip.shapes[0].transform || invertible(*clip.shapes[0].transform))) {
                const ClipShape& shape = clip.shapes[0];
                cairo_new_path(m_cr);
                if (shape.transform) {
                    cairo_save(m_cr);
                    cairo_transform(m_cr, &*shape.transform);
                    append_path(m_cr, shape.path);
                    cairo_restore(m_cr);
                } else {
                    append_path(m_cr, shape.path);
                }
                cairo_set_fill_rule(m_cr, fill_rule(shape.rule));
                cairo_clip(m_cr);
            } else if (clip.shapes.empty()) {
                // A clip path with nothing in it hides everything.
                cairo_new_path(m_cr);
                // A zero-size rectangle clips to nothing, so the group's content touches no pixel.
                cairo_rectangle(m_cr, 0, 0, 0, 0);
                cairo_clip(m_cr);
            } else {
                // The union of several shapes cannot be one cairo clip: draw the content aside, then mask it.
                mask = &clip;
                // Content now goes into a new group. m_aside counts such groups so that draw_shape
                // stops skipping white fills, which do show over a transparent group. A single
                // clip shape with a singular transform also lands here; end_group skips that
                // shape, so the coverage is empty and the content stays hidden.
                cairo_push_group(m_cr);
                ++m_aside;
            }
        }
        // A null entry still marks the group, so end_group pops exactly one entry per group.
        m_masks.push_back(mask);
    }

    void Painter::end_group()
    {
        // An EndGroup with no open group is ignored, so run's own save is never restored early.
        if (m_masks.empty())
            return;
        const ClipPath* mask = m_masks.back();
        m_masks.pop_back();
        if (mask) {
            --m_aside;
            // The content group is popped first because it sits on top of cairo's group stack, and
            // the coverage group is pushed after it.
            PatternHandle content(cairo_pop_group(m_cr));
            // Coverage is drawn into an alpha-only group as opaque fills of each usable shape, so
            // overlapping shapes add up to their union.
            cairo_push_group_with_content(m_cr, CAIRO_CONTENT_ALPHA);
            for (const ClipShape& shape : mask->shapes) {
                if (shape.transform && !invertible(*shape.transform))
                    continue;
                cairo_save(m_cr);
                if (shape.transform)
                    cairo_transform(m_cr, &*shape.transform);
                cairo_new_path(m_cr);
                append_path(m_cr, shape.path);
                cairo_restore(m_cr);
                // The path was fixed in device space before the restore. The fill rule and the
                // opaque source set here apply to this one fill.
                cairo_set_fill_rule(m_cr, fill_rule(shape.rule));
                cairo_set_source_rgba(m_cr, 0, 0, 0, 1);
                cairo_fill(m_cr);
            }
            PatternHandle coverage(cairo_pop_group(m_cr));
            cairo_set_source(m_cr, content.get());
            // Paints the content through the coverage. The restore below then ends the transform
            // and clip set up in begin_group.
            cairo_mask(m_cr, coverage.get());
        }
        cairo_restore(m_cr);
    }

    PatternHandle Painter::gradient_source(const Gradient& gradient, float opacity, const Bounds& bounds) const
    {
        // With no stops there is nothing to paint, so the fill or stroke is left out.
        if (gradient.stops.empty())
            return nullptr;
        cairo_matrix_t to_user;
        cairo_matrix_init_identity(&to_user);
        // In bounding-box units, to_user stretches the unit square over the box. With bounds (10,
        // 20) to (110, 70), the fraction (0.5, 0.5) lands at (60, 45).
        if (!gradient.user_space) {
            // Bounding-box fractions need a box with area; without one SVG paints nothing.
            if (bounds.empty() || bounds.width() <= 0 || bounds.height() <= 0)
                return nullptr;
            cairo_matrix_init(&to_user, bounds.width(), 0, 0, bounds.height(), bounds.x0, bounds.y0);
        }
        if (gradient.transform) {
            cairo_matrix_t combined;
            // The gradient's transform acts first, in gradient units, and to_user then maps the
            // result to user space.
            cairo_matrix_multiply(&combined, &*gradient.transform, &to_user);
            to_user = combined;
        }
        // A singular mapping, whether from the transform or a flattened box, leaves the paint out.
        if (!invertible(to_user))
            return nullptr;
        const GradientStop& last = gradient.stops.back();
        PatternHandle pattern;
        if (const auto* linear = std::get_if<LinearGradient>(&gradient.geometry)) {
            // A zero-length axis or a single stop paints the last stop's colour flat, at the
            // stop's opacity times the element's.
            if ((linear->x1 == linear->x2 && linear->y1 == linear->y2) || gradient.stops.size() == 1)
                return PatternHandle(
                    cairo_pattern_create_rgba(last.colour.r, last.colour.g, last.colour.b, last.opacity * opacity));
            pattern.reset(cairo_pattern_create_linear(linear->x1, linear->y1, linear->x2, linear->y2));
        } else {
            const auto& radial = std::get<RadialGradient>(gradient.geometry);
            if (radial.r <= 0 || gradient.stops.size() == 1)
                return PatternHandle(
                    cairo_pattern_create_rgba(last.colour.r, last.colour.g, last.colour.b, last.opacity * opacity));
            double fx = radial.fx, fy = radial.fy;
            // A focus outside the circle is moved onto it.
            const double distance = std::hypot(fx - radial.cx, fy - radial.cy);
            // The focus is kept just inside the circle, at 0.999 of the radius. With r = 10 and
            // the focus 20 from the centre, k = 0.4995, so the focus moves to 9.99 from the centre
            // along the same line.
            if (distance > radial.r * 0.999) {
                const double k = radial.r * 0.999 / distance;
                fx = radial.cx + (fx - radial.cx) * k;
                fy = radial.cy + (fy - radial.cy) * k;
            }
            // The gradient runs from a zero-radius circle at the focus out to the full circle.
            pattern.reset(cairo_pattern_create_radial(fx, fy, 0, radial.cx, radial.cy, radial.r));
        }
        // Each stop's alpha is its own opacity times the element's, so fading a gradient needs no
        // group.
        for (const GradientStop& stop : gradient.stops)
            cairo_pattern_add_color_stop_rgba(
                pattern.get(), stop.offset, stop.colour.r, stop.colour.g, stop.colour.b, stop.opacity * opacity);
        cairo_pattern_set_extend(pattern.get(), extend(gradient.spread));
        // cairo's pattern matrix maps user space to pattern space, so the gradient-to-user mapping
        // is inverted here; it was checked invertible above.
        cairo_matrix_invert(&to_user);
        cairo_pattern_set_matrix(pattern.get(), &to_user);
        return pattern;
    }

    PatternHandle Painter::pattern_source(const Pattern& tile, const Bounds& bounds) const
    {
        double x = tile.x, y = tile.y, width = tile.width, height = tile.height;
        // Bounding-box patterns place and size the tile as fractions of the box. On a box 200 wide
        // starting at 100, x = 0.25 puts the tile at 150 and width 0.5 makes it 100 wide.
        if (!tile.user_space) {
            if (bounds.empty() || bounds.width() <= 0 || bounds.height() <= 0)
                return nullptr;
            x = bounds.x0 + x * bounds.width();
            y = bounds.y0 + y * bounds.height();
            width *= bounds.width();
            height *= bounds.height();
        }
        // The negated tests also reject NaN sizes.
        if (!(width > 0) || !(height > 0))
            return nullptr;
        // Tile space to user space: the tile's origin, then the pattern's own transform.
        cairo_matrix_t to_user;
        cairo_matrix_init_translate(&to_user, x, y);
        if (tile.transform) {
            cairo_matrix_t combined;
            // Unlike in gradients, the translation comes first and the pattern's own transform is
            // applied after it.
            cairo_matrix_multiply(&combined, &to_user, &*tile.transform);
            to_user = combined;
        }
        if (!invertible(to_user))
            return nullptr;
        // The direct path takes a single image that exactly fills the tile, with no aspect fitting
        // and no transform, and only if its picture has a surface.
        if (tile.images.size() == 1) {
            const Image& image = tile.images.front();
            const Picture& picture = m_pictures[image.picture];
            if (!picture.surface)
                return nullptr;
            if (image.x == 0 && image.y == 0 && image.width == width && image.height == height
                && image.aspect == AspectRatio::None && !image.transform) {
                // One picture filling the tile: repeat the picture itself, which vector output keeps as it is.
                PatternHandle pattern(cairo_pattern_create_for_surface(picture.surface.get()));
                cairo_matrix_t to_pixels = to_user;
                cairo_matrix_t stretch;
                // stretch maps picture pixels to tile units; a 50×20 picture in a 100×40 tile
                // scales by 2. Chaining to_user and inverting gives cairo the user-to-pixel
                // matrix.
                cairo_matrix_init_scale(&stretch, width / picture.width, height / picture.height);
                cairo_matrix_multiply(&to_pixels, &stretch, &to_user);
                cairo_matrix_invert(&to_pixels);
                cairo_pattern_set_matrix(pattern.get(), &to_pixels);
                cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REPEAT);
                cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_GOOD);
                return pattern;
            }
        }
        // Anything else is drawn once into a recorded tile, which cairo repeats.
        cairo_rectangle_t extents { 0, 0, width, height };
        cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
        cairo_t* tile_cr = cairo_create(recording);
        {
            // The inner painter shares the list, options and pictures, so image.picture indices
            // resolve the same way. It goes out of scope before its context is destroyed.
            Painter inner(tile_cr, m_list, m_options);
            inner.m_blank = false; // the tile starts transparent
            for (const Image& image : tile.images)
                inner.draw_image(image);
        }
        cairo_destroy(tile_cr);
        PatternHandle pattern(cairo_pattern_create_for_surface(recording));
        // The pattern holds its own reference to the recording, so the local reference is dropped
        // right away.
        cairo_surface_destroy(recording);
        cairo_matrix_invert(&to_user);
        cairo_pattern_set_matrix(pattern.get(), &to_user);
        cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REPEAT);
        return pattern;
    }

    PatternHandle Painter::source(const Paint& paint, float opacity, const Bounds& bounds) const
    {
        // A colour paint takes opacity as its alpha; the colour supplies only red, green and blue.
        switch (paint.kind) {
        case PaintKind::None:
            return nullptr;
        case PaintKind::Colour:
            return PatternHandle(cairo_pattern_create_rgba(paint.colour.r, paint.colour.g, paint.colour.b, opacity));
        case PaintKind::Server:
            break;
        }
        // Server paints look up their paint server by index. Anything that is not a gradient must
        // be a pattern.
        const PaintServer& server = m_list.servers[paint.server];
        if (const auto* gradient = std::get_if<Gradient>(&server.value))
            return gradient_source(*gradient, opacity, bounds);
        return pattern_source(std::get<Pattern>(server.value), bounds);
    }

    void Painter::draw_with(const Paint& paint, float opacity, const Bounds& bounds, bool fill)
    {
        // Nothing is drawn for no paint or zero opacity, nor when source finds nothing to paint,
        // such as a gradient without stops.
        if (paint.kind == PaintKind::None || opacity <= 0)
            return;
        PatternHandle pattern = source(paint, opacity, bounds);
        if (!pattern)
            return;
        // Gradients and colours carry the opacity in their alpha; a picture pattern is drawn aside and faded.
        const bool fade = opacity < 1 && paint.kind == PaintKind::Server
            && std::holds_alternative<Pattern>(m_list.servers[paint.server].value);
        // When fading, the fill or stroke goes into a group first, and the whole group is then
        // painted at the opacity.
        if (fade)
            cairo_push_group(m_cr);
        cairo_set_source(m_cr, pattern.get());
        // The preserve calls keep the path, so draw_shape can stroke the same path after filling
        // it.
        if (fill)
            cairo_fill_preserve(m_cr);
        else
            cairo_stroke_preserve(m_cr);
        if (fade) {
            cairo_pop_group_to_source(m_cr);
            cairo_paint_with_alpha(m_cr, opacity);
        }
    }

    void Painter::apply_stroke_style(const Style& style, const Path& path)
    {
        double width = style.stroke_width;
        if (m_options.target == Target::Pixels) {
            // A line thinner than a pixel would be drawn as a faint grey smear: pictures draw every line at least
            // one device pixel wide, as PDF viewers do. Vector output keeps the width as given.
            double ux = 1, uy = 0, vx = 0, vy = 1;
            cairo_user_to_device_distance(m_cr, &ux, &uy);
            cairo_user_to_device_distance(m_cr, &vx, &vy);
            const double pixels_per_unit = std::min(std::hypot(ux, uy), std::hypot(vx, vy));
            if (pixels_per_unit > 0 && std::isfinite(pixels_per_unit) && width * pixels_per_unit < 1)
                width = 1 / pixels_per_unit;
        }
        cairo_set_line_width(m_cr, width);
        cairo_set_line_cap(m_cr,
            style.line_cap == LineCap::Round        ? CAIRO_LINE_CAP_ROUND
                : style.line_cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                    : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(m_cr,
            style.line_join == LineJoin::Round       ? CAIRO_LINE_JOIN_ROUND
                : style.line_join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                     : CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(m_cr, style.miter_limit);
        // An empty dash list sets a solid line explicitly instead of keeping whatever dash the
        // context holds.
        if (style.dashes.empty()) {
            cairo_set_dash(m_cr, nullptr, 0, 0);
            return;
        }
        double period = 0;
        for (double d : style.dashes)
            period += d;
        // The dash count is estimated as path length over the dash period. A path of 1,000,000
        // units with dashes {0.5, 0.5} needs a million pieces, more than MAX_DASHES, so it is
        // stroked solid.
        if (polygon_length(path) / period > MAX_DASHES) {
            cairo_set_dash(m_cr, nullptr, 0, 0);
            return;
        }
        cairo_set_dash(m_cr, style.dashes.data(), static_cast<int>(style.dashes.size()), style.dash_offset);
    }

    void Painter::draw_shape(const Shape& shape)
    {
        const Style& style = shape.style;
        // A fill counts only with paint and opacity; a stroke also needs width.
        const bool fill = style.fill.kind != PaintKind::None && style.fill_opacity > 0;
        const bool stroke = style.stroke.kind != PaintKind::None && style.stroke_opacity > 0 && style.stroke_width > 0;
        if (!fill && !stroke)
            return;
        if (shape.transform && !invertible(*shape.transform))
            return;
        // White-only shapes are skipped only while nothing has been drawn on the white page, and
        // never inside a group drawn aside, whose transparent backdrop the white would cover.
        if (m_blank && m_aside == 0 && white_fill_only(style))
            return;
        // Anything that gets this far may draw, so later white fills must be drawn too.
        m_blank = false;
        cairo_save(m_cr);
        if (shape.transform)
            cairo_transform(m_cr, &*shape.transform);
        // The path is built under the shape's transform. Its bounds are in the same space, which
        // is where bounding-box paint servers are laid out.
        cairo_new_path(m_cr);
        append_path(m_cr, shape.path);
        if (fill) {
            cairo_set_fill_rule(m_cr, fill_rule(style.fill_rule));
            draw_with(style.fill, style.fill_opacity, shape.path.bounds, true);
        }
        if (stroke) {
            apply_stroke_style(style, shape.path);
            draw_with(style.stroke, style.stroke_opacity, shape.path.bounds, false);
        }
        // draw_with keeps the path, so it is cleared before the restore.
        cairo_new_path(m_cr);
        cairo_restore(m_cr);
    }

    void Painter::draw_picture(const Image& image)
    {
        const Picture& picture = m_pictures[image.picture];
        // The scales map the picture's pixels onto the image box, stretching each axis on its own.
        // Meet takes the smaller scale and centres what is left: a 200×100 picture in a 100×100
        // box scales by 0.5, draws 100×50 and moves down 25.
        double sx = image.width / picture.width, sy = image.height / picture.height;
        double x = image.x, y = image.y;
        if (image.aspect == AspectRatio::Meet) {
            sx = sy = std::min(sx, sy);
            x += (image.width - picture.width * sx) / 2;
            y += (image.height - picture.height * sy) / 2;
        }
        // This changes cr's transform without a save of its own; draw_image brackets the call with
        // save and restore.
        cairo_translate(m_cr, x, y);
        cairo_scale(m_cr, sx, sy);
        cairo_set_source_surface(m_cr, picture.surface.get(), 0, 0);
        cairo_pattern_t* pattern = cairo_get_source(m_cr);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
        // Padding keeps scaled edges crisp on screen; vector output must get the picture untouched to keep a JPEG.
        cairo_pattern_set_extend(pattern, m_options.target == Target::Pixels ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
        cairo_new_path(m_cr);
        // The rectangle is the picture in its own pixels, so the fill covers exactly the scaled
        // picture.
        cairo_rectangle(m_cr, 0, 0, picture.width, picture.height);
        cairo_fill(m_cr);
    }

    void Painter::draw_image(const Image& image)
    {
        const Picture& picture = m_pictures[image.picture];
        // An image without a surface, or with an empty or NaN box, draws nothing and leaves
        // m_blank as it was.
        if (!picture.surface || !(image.width > 0) || !(image.height > 0))
            return;
        if (image.transform && !invertible(*image.transform))
            return;
        m_blank = false;
        cairo_save(m_cr);
        if (image.transform)
            cairo_transform(m_cr, &*image.transform);
        draw_picture(image);
        cairo_restore(m_cr);
    }

    void Painter::draw_text(const Text& text)
    {
        // Text is left out when there is no shaper, the text is empty, or the size is zero,
        // negative or NaN.
        if (!m_options.text || text.text.empty() || !(text.size > 0))
            return;
        const Style& style = text.paint;
        const bool fill = style.fill.kind != PaintKind::None && style.fill_opacity > 0;
        const bool stroke = style.stroke.kind != PaintKind::None && style.stroke_opacity > 0 && style.stroke_width > 0;
        if (!fill && !stroke)
            return;
        if (text.transform && !invertible(*text.transform))
            return;
        m_blank = false;
        cairo_save(m_cr);
        if (text.transform)
            cairo_transform(m_cr, &*text.transform);
        // FreeType refuses glyphs above 65535 pixels per em, and a refusal would spoil the whole page: text that
        // large is left out.
        cairo_matrix_t device;
        cairo_get_matrix(m_cr, &device);
        // The em in device pixels is the font size times the longer of the two mapped unit axes.
        // Size 12 under a scale of 3 gives 36 pixels.
        const double em = text.size * std::max(std::hypot(device.xx, device.yx), std::hypot(device.xy, device.yy));
        // The negated test also rejects a NaN em.
        if (!(em < MAX_EM_PIXELS)) {
            cairo_restore(m_cr);
            return;
        }
        const std::vector<GlyphRun> runs = m_options.text->shape(text);
        if (runs.empty()) {
            cairo_restore(m_cr);
            return;
        }
        // Paint servers on text span the line's box: from the start to the last glyph, one em high.
        Bounds bounds { text.x, text.y - text.size, text.x, text.y };
        for (const GlyphRun& run : runs)
            for (const cairo_glyph_t& glyph : run.glyphs)
                bounds.x1 = std::max(bounds.x1, glyph.x + run.size * 0.5);
        auto select = [&](const GlyphRun& run) {
            cairo_set_font_face(m_cr, run.face.get());
            cairo_set_font_size(m_cr, run.size);
        };
        // Text stays text: vector output can search and copy it.
        auto show = [&] {
            for (const GlyphRun& run : runs) {
                select(run);
                // Runs with clusters go through show_text_glyphs, so the UTF-8 text is written
                // along with the glyphs.
                if (run.clusters.empty())
                    cairo_show_glyphs(m_cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
                else
                    cairo_show_text_glyphs(m_cr, run.utf8.data(), static_cast<int>(run.utf8.size()), run.glyphs.data(),
                        static_cast<int>(run.glyphs.size()), run.clusters.data(), static_cast<int>(run.clusters.size()),
                        cairo_text_cluster_flags_t(0));
            }
        };
        if (fill) {
            PatternHandle pattern = source(style.fill, style.fill_opacity, bounds);
            if (pattern) {
                cairo_set_source(m_cr, pattern.get());
                // Hidden text is filled as glyph outlines rather than shown as text, one run at a
                // time, with nonzero winding.
                if (text.hidden) {
                    for (const GlyphRun& run : runs) {
                        select(run);
                        cairo_new_path(m_cr);
                        cairo_glyph_path(m_cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
                        cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
                        cairo_fill(m_cr);
                    }
                } else {
                    show();
                }
            }
        } else if (stroke && !text.hidden && m_options.target == Target::Vector) {
            // Outlined letters are drawn as shapes. Cairo cannot write text that is not filled, so under the
            // outline the words are written filled all but invisibly (cairo leaves out anything fainter), and
            // the PDF can still search and copy them.
            cairo_set_source_rgba(m_cr, 0, 0, 0, INVISIBLE_TEXT_ALPHA);
            show();
        }
        // The outlines of all runs are gathered into one path and stroked in a single draw_with.
        // apply_stroke_style gets an empty path, whose zero length means the dash limit never
        // turns text strokes solid.
        if (stroke) {
            cairo_new_path(m_cr);
            for (const GlyphRun& run : runs) {
                select(run);
                cairo_glyph_path(m_cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
            }
            Path none;
            apply_stroke_style(style, none);
            draw_with(style.stroke, style.stroke_opacity, bounds, false);
            cairo_new_path(m_cr);
        }
        cairo_restore(m_cr);
    }

} // namespace

Result<void> paint_scene(cairo_t* cr, const DisplayList& list, const PaintOptions& options)
{
    // A context already in an error state is reported before anything is drawn. Cairo errors stay
    // on the context, so the one check after run catches any failure during drawing.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        return fail(std::string("The page could not be drawn: ") + cairo_status_to_string(cairo_status(cr)) + ".");
    Painter painter(cr, list, options);
    painter.run();
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        return fail(std::string("The page could not be drawn: ") + cairo_status_to_string(cairo_status(cr)) + ".");
    return {};
}

} // namespace folio::renderer
