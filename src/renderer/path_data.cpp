/*
 * Turns SVG path data into Path values made of moves, lines, cubic curves and closes, and keeps a
 * bounding box as it goes. parse_path_data reads commands and numbers with read_svg_number,
 * read_flag and skip_separators. It resolves relative, shorthand and smooth forms against the
 * current point and the last control point, and passes absolute points to a PathBuilder.
 * Quadratics become cubics in the parser, and arcs become cubics in PathBuilder::arc. The builder
 * widens the bounds with each end point and each curve extreme, so the box is tight rather than
 * the hull of the control points. rectangle_path uses the same builder to make a closed rectangle.
 */
#include "renderer/path_data.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace folio::renderer {

namespace {

    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    // Skips whitespace, at most one comma and the whitespace after it. So "1 , 2" and "1,2" both
    // separate, while a second comma in a row stays in the text.
    void skip_separators(std::string_view& text)
    {
        std::size_t i = 0;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
            ++i;
        if (i < text.size() && text[i] == ',') {
            ++i;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
                ++i;
        }
        text.remove_prefix(i);
    }

    // An empty box takes the first point as a zero-size box; later points widen it.
    void include(Bounds& bounds, Point p)
    {
        if (bounds.empty()) {
            bounds = { p.x, p.y, p.x, p.y };
            return;
        }
        bounds.x0 = std::min(bounds.x0, p.x);
        bounds.y0 = std::min(bounds.y0, p.y);
        bounds.x1 = std::max(bounds.x1, p.x);
        bounds.y1 = std::max(bounds.y1, p.y);
    }

    // Evaluates one coordinate of the cubic at t in Bernstein form.
    double cubic_at(double p0, double p1, double p2, double p3, double t)
    {
        const double u = 1 - t;
        return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
    }

    // Adds the extremes of one coordinate of a cubic curve: where its derivative is zero inside (0, 1).
    template <class Add> void cubic_extremes(double p0, double p1, double p2, double p3, Add add)
    {
        // a, b and c are the coefficients of the derivative divided by 3, that is a t² + b t + c.
        const double a = -p0 + 3 * p1 - 3 * p2 + p3;
        const double b = 2 * (p0 - 2 * p1 + p2);
        const double c = p1 - p0;
        auto consider = [&](double t) {
            if (t > 0 && t < 1)
                add(cubic_at(p0, p1, p2, p3, t));
        };
        // A near-zero a leaves a linear derivative with root -c/b. If b is near zero as well, the
        // coordinate has no inner extreme.
        if (std::abs(a) < 1e-12) {
            if (std::abs(b) > 1e-12)
                consider(-c / b);
            return;
        }
        // A negative discriminant means the coordinate is monotonic, so the end points already
        // bound it.
        const double discriminant = b * b - 4 * a * c;
        if (discriminant < 0)
            return;
        const double root = std::sqrt(discriminant);
        consider((-b + root) / (2 * a));
        consider((-b - root) / (2 * a));
    }

    class PathBuilder {
    public:
        void move(Point p)
        {
            m_path.verbs.push_back(PathVerb::Move);
            m_path.points.push_back(p);
            include(m_path.bounds, p);
            m_current = m_start = p;
        }
        void line(Point p)
        {
            m_path.verbs.push_back(PathVerb::Line);
            m_path.points.push_back(p);
            include(m_path.bounds, p);
            m_current = p;
        }
        void curve(Point c1, Point c2, Point p)
        {
            const Point p0 = m_current;
            m_path.verbs.push_back(PathVerb::Curve);
            m_path.points.insert(m_path.points.end(), { c1, c2, p });
            include(m_path.bounds, p);
            // Each extreme is paired with the end point's other coordinate, which is already in
            // the box, so only the extreme's own coordinate widens it. For x going from 0 to 0
            // with controls at 10 and 10, the maximum is 7.5 at t = 0.5.
            cubic_extremes(p0.x, c1.x, c2.x, p.x, [&](double x) { include(m_path.bounds, { x, p.y }); });
            cubic_extremes(p0.y, c1.y, c2.y, p.y, [&](double y) { include(m_path.bounds, { p.x, y }); });
            m_current = p;
        }
        void close()
        {
            m_path.verbs.push_back(PathVerb::Close);
            // Closing moves the current point back to the subpath's start, and relative commands
            // after Z build on that point.
            m_current = m_start;
        }
        void arc(double rx, double ry, double rotation_degrees, bool large_arc, bool sweep, Point end);

        Point current() const { return m_current; }
        // True once any verb exists; parse_path_data uses it to require a leading move.
        bool started() const { return !m_path.verbs.empty(); }
        Path take() { return std::move(m_path); }

    private:
        Path m_path;
        Point m_current;
        Point m_start;
    };

    void PathBuilder::arc(double rx, double ry, double rotation_degrees, bool large_arc, bool sweep, Point end)
    {
        const Point start = m_current;
        // An arc that ends at its own start point draws nothing.
        if (start.x == end.x && start.y == end.y)
            return;
        rx = std::abs(rx);
        ry = std::abs(ry);
        // A zero radius turns the arc into a straight line.
        if (rx == 0 || ry == 0) {
            line(end);
            return;
        }
        const double phi = std::fmod(rotation_degrees, 360.0) * std::numbers::pi / 180.0;
        const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
        const double hx = (start.x - end.x) / 2, hy = (start.y - end.y) / 2;
        // The half chord is rotated by -phi into the ellipse's own axes, giving (x1, y1).
        const double x1 = cos_phi * hx + sin_phi * hy;
        const double y1 = -sin_phi * hx + cos_phi * hy;
        // Radii too small to reach the end point are scaled up just enough.
        const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
        // A chord of length 4 with rx = ry = 1 gives lambda = 4, so both radii double to 2.
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        const double rx2 = rx * rx, ry2 = ry * ry;
        const double denominator = rx2 * y1 * y1 + ry2 * x1 * x1;
        // The centre offset factor. After the scaling, rounding can push the radicand just below
        // zero, so it is clamped.
        double coefficient = denominator > 0 ? std::sqrt(std::max(0.0, (rx2 * ry2 - denominator) / denominator)) : 0;
        // The sign puts the centre on the side that yields the requested large-arc and sweep
        // combination.
        if (large_arc == sweep)
            coefficient = -coefficient;
        const double cxp = coefficient * rx * y1 / ry;
        const double cyp = -coefficient * ry * x1 / rx;
        const double cx = cos_phi * cxp - sin_phi * cyp + (start.x + end.x) / 2;
        const double cy = sin_phi * cxp + cos_phi * cyp + (start.y + end.y) / 2;
        const double ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry;
        const double vx = (-x1 - cxp) / rx, vy = (-y1 - cyp) / ry;
        // theta is the start angle and delta the swept angle, both measured on the ellipse's unit
        // circle.
        const double theta = std::atan2(uy, ux);
        double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        // delta is forced into the sweep direction: negative without sweep, positive with it.
        if (!sweep && delta > 0)
            delta -= 2 * std::numbers::pi;
        else if (sweep && delta < 0)
            delta += 2 * std::numbers::pi;
        // A non-finite centre or angle falls back to a straight line, so no NaN points enter the
        // path.
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(theta) || !std::isfinite(delta)) {
            line(end);
            return;
        }
        // Each piece spans at most a quarter turn. The small epsilon keeps an exact quarter turn
        // at one piece, and a half turn of pi gives 2 pieces.
        const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
        const double step = delta / pieces;
        // k is the control-point distance that makes each cubic match its circular arc, before map
        // applies the ellipse's radii and rotation.
        const double k = 4.0 / 3.0 * std::tan(step / 4);
        auto map = [&](double x, double y) {
            return Point { cx + rx * cos_phi * x - ry * sin_phi * y, cy + rx * sin_phi * x + ry * cos_phi * y };
        };
        double angle = theta;
        for (int i = 0; i < pieces; ++i) {
            const double next = angle + step;
            const double c0 = std::cos(angle), s0 = std::sin(angle);
            const double c1 = std::cos(next), s1 = std::sin(next);
            // The last piece ends exactly on the given end point, so rounding in the angle sums
            // cannot leave a gap.
            const Point to = i + 1 == pieces ? end : map(c1, s1);
            curve(map(c0 - k * s0, s0 + k * c0), map(c1 + k * s1, s1 - k * c1), to);
            angle = next;
        }
    }

    // A flag is one character and needs no separator after it, so "11" reads as two flags.
    bool read_flag(std::string_view& text, bool& flag)
    {
        if (text.empty() || (text[0] != '0' && text[0] != '1'))
            return false;
        flag = text[0] == '1';
        text.remove_prefix(1);
        return true;
    }

    // Maps each upper-case command letter to the number of values it takes; -1 marks anything that
    // is not a command.
    int argument_count(char command)
    {
        switch (command) {
        case 'M':
        case 'L':
        case 'T':
            return 2;
        case 'H':
        case 'V':
            return 1;
        case 'C':
            return 6;
        case 'S':
        case 'Q':
            return 4;
        case 'A':
            return 7;
        case 'Z':
            return 0;
        default:
            return -1;
        }
    }

} // namespace

// Reads the longest SVG number at the front of text and removes it from text, leaving text
// unchanged on failure. An exponent counts only when digits follow it, so in "2em" only "2" is
// taken. from_chars does not accept a leading plus, so the plus is passed over. Infinite results
// are refused.
std::optional<double> read_svg_number(std::string_view& text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    const std::size_t digits_start = i;
    while (i < n && is_digit(text[i]))
        ++i;
    bool digits = i > digits_start;
    if (i < n && text[i] == '.') {
        const std::size_t fraction_start = ++i;
        while (i < n && is_digit(text[i]))
            ++i;
        digits = digits || i > fraction_start;
    }
    if (!digits)
        return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < n && is_digit(text[j])) {
            while (j < n && is_digit(text[j]))
                ++j;
            i = j;
        }
    }
    std::size_t from = text[0] == '+' ? 1 : 0;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + from, text.data() + i, value);
    if (end != text.data() + i || (error != std::errc() && error != std::errc::result_out_of_range))
        return std::nullopt;
    if (!std::isfinite(value))
        return std::nullopt;
    text.remove_prefix(i);
    return value;
}

Result<Path> parse_path_data(std::string_view data)
{
    PathBuilder builder;
    std::string_view rest = data;
    char command = 0;
    Point last_control; // the second control point of the last curve, for the smooth commands
    char last_kind = 0; // 'C' after a cubic, 'Q' after a quadratic, 0 otherwise
    // Error messages quote at most 40 characters of the data.
    auto fault = [&](const std::string& what) {
        return fail(
            "The path data \"" + std::string(data.substr(0, 40)) + (data.size() > 40 ? "…" : "") + "\" " + what + ".");
    };
    skip_separators(rest);
    while (!rest.empty()) {
        const char c = rest[0];
        // Lower-case letters are raised to upper case for the command table.
        const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        // A command letter replaces the current command. Any other character repeats the last
        // command with new numbers. That fails when there is no last command, when the last
        // command was Z, or when the character is an unknown letter.
        if (argument_count(upper) >= 0) {
            command = c;
            rest.remove_prefix(1);
            skip_separators(rest);
        } else if (command == 0 || argument_count(static_cast<char>(command & ~0x20)) == 0
            || (upper >= 'A' && upper <= 'Z')) {
            return fault("has an unknown command '" + std::string(1, c) + "'");
        }
        // command | 0x20 lowers the letter, so both M and m count as the first move.
        if (!builder.started() && (command | 0x20) != 'm')
            return fault("does not start with a move");
        const bool relative = command >= 'a';
        const char kind = static_cast<char>(command & ~0x20);
        // Relative commands add their numbers to the current point as it was before the command.
        const Point origin = relative ? builder.current() : Point {};
        double values[7];
        const int count = argument_count(kind);
        for (int i = 0; i < count; ++i) {
            // Arguments 3 and 4 of an arc are its two flags.
            if (kind == 'A' && (i == 3 || i == 4)) {
                bool flag = false;
                if (!read_flag(rest, flag))
                    return fault("has an arc flag that is not 0 or 1");
                values[i] = flag ? 1 : 0;
            } else {
                auto number = read_svg_number(rest);
                if (!number)
                    return fault("lacks a number where one is needed");
                values[i] = *number;
            }
            skip_separators(rest);
        }
        const Point current = builder.current();
        char kind_done = 0;
        switch (kind) {
        case 'M':
            builder.move({ origin.x + values[0], origin.y + values[1] });
            // Further pairs after a move are lines.
            command = relative ? 'l' : 'L';
            break;
        case 'L':
            builder.line({ origin.x + values[0], origin.y + values[1] });
            break;
        case 'H':
            builder.line({ (relative ? current.x : 0) + values[0], current.y });
            break;
        case 'V':
            builder.line({ current.x, (relative ? current.y : 0) + values[0] });
            break;
        case 'C': {
            const Point c2 { origin.x + values[2], origin.y + values[3] };
            builder.curve(
                { origin.x + values[0], origin.y + values[1] }, c2, { origin.x + values[4], origin.y + values[5] });
            last_control = c2;
            kind_done = 'C';
            break;
        }
        case 'S': {
            // S reflects the last cubic's second control point about the current point: control
            // (1, 1) with current (2, 2) gives (3, 3). After anything but a cubic, the current
            // point itself is used.
            const Point c1
                = last_kind == 'C' ? Point { 2 * current.x - last_control.x, 2 * current.y - last_control.y } : current;
            const Point c2 { origin.x + values[0], origin.y + values[1] };
            builder.curve(c1, c2, { origin.x + values[2], origin.y + values[3] });
            last_control = c2;
            kind_done = 'C';
            break;
        }
        case 'Q':
        case 'T': {
            Point q;
            Point end;
            if (kind == 'Q') {
                q = { origin.x + values[0], origin.y + values[1] };
                end = { origin.x + values[2], origin.y + values[3] };
            } else {
                q = last_kind == 'Q' ? Point { 2 * current.x - last_control.x, 2 * current.y - last_control.y }
                                     : current;
                end = { origin.x + values[0], origin.y + values[1] };
            }
            // A quadratic becomes a cubic whose controls lie two thirds of the way from each end
            // toward q. From (0, 0) through q (3, 0) to (3, 3), the controls are (2, 0) and (3,
            // 1).
            builder.curve({ current.x + 2.0 / 3.0 * (q.x - current.x), current.y + 2.0 / 3.0 * (q.y - current.y) },
                { end.x + 2.0 / 3.0 * (q.x - end.x), end.y + 2.0 / 3.0 * (q.y - end.y) }, end);
            // The quadratic's own control point is kept, not a cubic one, so a following T
            // reflects it.
            last_control = q;
            kind_done = 'Q';
            break;
        }
        case 'A':
            builder.arc(values[0], values[1], values[2], values[3] != 0, values[4] != 0,
                { origin.x + values[5], origin.y + values[6] });
            break;
        case 'Z':
            builder.close();
            break;
        }
        // Only curve commands leave a kind behind, so a smooth command after a line, move, arc or
        // close reflects nothing.
        last_kind = kind_done;
    }
    // Data that is empty or holds only separators gives an empty path.
    return builder.take();
}

Path rectangle_path(double x, double y, double width, double height)
{
    PathBuilder builder;
    // Negative sizes are not normalised; the corners simply follow the signs of width and height.
    builder.move({ x, y });
    builder.line({ x + width, y });
    builder.line({ x + width, y + height });
    builder.line({ x, y + height });
    builder.close();
    return builder.take();
}

} // namespace folio::renderer
