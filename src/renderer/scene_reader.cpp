/*
 * Turns a page scene, a narrow form of SVG, into a DisplayList in one streaming pass through
 * expat. read_page_scene makes a SceneReader whose read() first lifts data URLs out of the text,
 * then parses; expat's callbacks reach start_element, end_element and character_data, which check
 * each element against its parent's Context on a stack of frames and append operations, paint
 * servers, clip paths and pictures as they go. Paint and clip references are numbered in order of
 * first use and definitions by order of appearance, and resolve() matches the two after the parse.
 * The first error stops the parser and is the one reported.
 */
#include "renderer/scene_reader.hpp"

#include "core/hex.hpp"
#include "renderer/path_data.hpp"
#include "renderer/picture_decoder.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <expat.h>
#include <limits>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

namespace folio::renderer {

namespace {

    // Deeper nesting than this is not something the page walker writes; refusing it keeps painting's group stack and
    // cairo's save stack small.
    constexpr std::size_t MAX_DEPTH = 256;

    // Which children an open element accepts: Document is outside the root, Container takes
    // drawing and definition elements, ClipPath takes path and rect, Gradient takes stop, Pattern
    // takes image, and Text and Leaf take no elements at all (Text gathers character data
    // instead).
    enum class Context : std::uint8_t { Document, Container, ClipPath, Gradient, Pattern, Text, Leaf };

    // One open element on the reader's stack, popped by end_element, which uses these two fields
    // to emit an EndGroup or to finish a text.
    struct Frame {
        Context context;
        bool group; // ends with an EndGroup operation
    };

    // Strips spaces, tabs, carriage returns and line feeds from both ends, e.g. " 12px\n" becomes
    // "12px"; the inside of the text is left as it is.
    std::string_view trim(std::string_view text)
    {
        while (!text.empty() && std::strchr(" \t\r\n", text.front()))
            text.remove_prefix(1);
        while (!text.empty() && std::strchr(" \t\r\n", text.back()))
            text.remove_suffix(1);
        return text;
    }

    // The same four characters trim strips, for single characters.
    bool is_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    // Skips any mix of white space and commas, so " , ,1 2" and "1,2" both reach the next number
    // the same way; viewBox, transform lists and dash arrays all separate their numbers with this.
    void skip_list_separators(std::string_view& text)
    {
        while (!text.empty() && (is_space(text.front()) || text.front() == ','))
            text.remove_prefix(1);
    }

    // A whole value that is one number, optionally in "px" (one user unit).
    std::optional<double> number_value(std::string_view text)
    {
        // read_svg_number takes the number off the front of the text, so what is left must be
        // nothing or exactly "px": "12.5px" gives 12.5, while "12em" and "px" give nothing.
        text = trim(text);
        auto number = read_svg_number(text);
        if (!number)
            return std::nullopt;
        if (text == "px")
            text = {};
        if (!text.empty())
            return std::nullopt;
        return number;
    }

    // A number, or a percentage given as its fraction.
    std::optional<double> fraction_value(std::string_view text)
    {
        // "50%" gives 0.5 and "0.5" gives 0.5 too; any other text after the number is refused.
        text = trim(text);
        auto number = read_svg_number(text);
        if (!number)
            return std::nullopt;
        if (text == "%")
            return *number / 100;
        if (!text.empty())
            return std::nullopt;
        return number;
    }

    // Out-of-range values are clamped rather than refused: "150%" gives 1 and "-2" gives 0.
    std::optional<float> opacity_value(std::string_view text)
    {
        auto value = fraction_value(text);
        if (!value)
            return std::nullopt;
        return static_cast<float>(std::clamp(*value, 0.0, 1.0));
    }

    // Only "#rgb" and "#rrggbb" are read; names and rgb() are refused. Each channel ends in 0..1:
    // the short form repeats its digit, so "#f80" gives 15 x 17 = 255 -> 1.0, 8 x 17 = 136 ->
    // 136/255 and 0.
    std::optional<Rgb> colour_value(std::string_view text)
    {
        text = trim(text);
        if (text.size() != 4 && text.size() != 7)
            return std::nullopt;
        if (text[0] != '#')
            return std::nullopt;
        int digits[6];
        for (std::size_t i = 1; i < text.size(); ++i) {
            digits[i - 1] = hex_digit(text[i]);
            if (digits[i - 1] < 0)
                return std::nullopt;
        }
        if (text.size() == 4)
            return Rgb { digits[0] * 17 / 255.0f, digits[1] * 17 / 255.0f, digits[2] * 17 / 255.0f };
        return Rgb { (digits[0] * 16 + digits[1]) / 255.0f, (digits[2] * 16 + digits[3]) / 255.0f,
            (digits[4] * 16 + digits[5]) / 255.0f };
    }

    // "url(#id)" with an optional fallback after it; gives the id.
    std::optional<std::string_view> reference_value(std::string_view text)
    {
        // The first ')' ends the id and anything after it is ignored, so "url(#a) #fff" gives "a"
        // and "url( #a )" does not match but "url(# a )" gives "a". A ')' right at index 5 is
        // "url(#)", whose empty id is refused.
        text = trim(text);
        if (text.substr(0, 5) != "url(#")
            return std::nullopt;
        const auto close = text.find(')');
        if (close == std::string_view::npos || close <= 5)
            return std::nullopt;
        return trim(text.substr(5, close - 5));
    }

    // cairo's product applies `first` and then `then` to a point, which is the order the names
    // give.
    cairo_matrix_t multiply(const cairo_matrix_t& first, const cairo_matrix_t& then)
    {
        cairo_matrix_t result;
        cairo_matrix_multiply(&result, &first, &then);
        return result;
    }

    // A transform list: matrix, translate, scale, rotate, skewX, skewY, applied left to right as SVG nests them.
    std::optional<cairo_matrix_t> transform_value(std::string_view text)
    {
        // Each step is a name, '(' , up to six numbers and ')'; the count must fit the name
        // (matrix 6, translate and scale 1 or 2, rotate 1 or 3, skewX and skewY 1), or the whole
        // list is refused. For "translate(10) scale(2)" total becomes scale-then-translate, so (1,
        // 1) goes to (12, 2).
        cairo_matrix_t total;
        cairo_matrix_init_identity(&total);
        skip_list_separators(text);
        while (!text.empty()) {
            const auto open = text.find('(');
            if (open == std::string_view::npos)
                return std::nullopt;
            const std::string_view name = trim(text.substr(0, open));
            text.remove_prefix(open + 1);
            double values[6];
            int count = 0;
            skip_list_separators(text);
            while (!text.empty() && text.front() != ')') {
                // A seventh number is refused before it is stored, so values never overflows.
                if (count == 6)
                    return std::nullopt;
                auto number = read_svg_number(text);
                if (!number)
                    return std::nullopt;
                values[count++] = *number;
                skip_list_separators(text);
            }
            // The text ran out before a ')' closed the step.
            if (text.empty())
                return std::nullopt;
            text.remove_prefix(1);
            cairo_matrix_t step;
            if (name == "matrix" && count == 6) {
                cairo_matrix_init(&step, values[0], values[1], values[2], values[3], values[4], values[5]);
            } else if (name == "translate" && (count == 1 || count == 2)) {
                // One value moves along x only; scale with one value scales both axes alike.
                cairo_matrix_init_translate(&step, values[0], count == 2 ? values[1] : 0);
            } else if (name == "scale" && (count == 1 || count == 2)) {
                cairo_matrix_init_scale(&step, values[0], count == 2 ? values[1] : values[0]);
            } else if (name == "rotate" && (count == 1 || count == 3)) {
                // Angles are in degrees and reduced below one turn before the conversion to
                // radians.
                const double angle = std::fmod(values[0], 360.0) * std::numbers::pi / 180;
                cairo_matrix_init_rotate(&step, angle);
                if (count == 3) {
                    cairo_matrix_t to, back;
                    cairo_matrix_init_translate(&to, values[1], values[2]);
                    cairo_matrix_init_translate(&back, -values[1], -values[2]);
                    // rotate(a, cx, cy): the point is moved by (-cx, -cy), turned, and moved back,
                    // so (cx, cy) itself stays put.
                    step = multiply(multiply(back, step), to);
                }
            } else if ((name == "skewX" || name == "skewY") && count == 1) {
                // skewX shears x by t times y (the xy entry) and skewY shears y by t times x (the
                // yx entry); 45 gives t = 1.
                const double t = std::tan(std::fmod(values[0], 360.0) * std::numbers::pi / 180);
                if (name == "skewX")
                    cairo_matrix_init(&step, 1, 0, t, 1, 0, 0);
                else
                    cairo_matrix_init(&step, 1, t, 0, 1, 0, 0);
            } else {
                return std::nullopt;
            }
            // The rightmost transform applies first, so each new step goes in front of what came before.
            total = multiply(step, total);
            // Steps may be separated by commas as well as spaces, as in "translate(1,2),
            // scale(3)".
            skip_list_separators(text);
        }
        // Products of steps can overflow, e.g. scale(1e200) scale(1e200), and tan near 90 degrees
        // is huge; any entry that is infinite or not a number refuses the list.
        for (double v : { total.xx, total.yx, total.xy, total.yy, total.x0, total.y0 })
            if (!std::isfinite(v))
                return std::nullopt;
        return total;
    }

    // Reads a comma-separated font-family list, where a quoted name may hold commas and a bare
    // name is trimmed: "'Noto Sans', serif" gives the two names Noto Sans and serif. After a
    // closing quote only a comma or the end may follow; a list with no names at all is refused.
    std::optional<std::vector<std::string>> family_list(std::string_view text)
    {
        std::vector<std::string> families;
        while (true) {
            text = trim(text);
            if (text.empty())
                break;
            std::string name;
            if (text.front() == '\'' || text.front() == '"') {
                const char quote = text.front();
                const auto end = text.find(quote, 1);
                if (end == std::string_view::npos)
                    return std::nullopt;
                name = text.substr(1, end - 1);
                text.remove_prefix(end + 1);
                text = trim(text);
                if (!text.empty() && text.front() != ',')
                    return std::nullopt;
            } else {
                const auto comma = text.find(',');
                name = trim(text.substr(0, comma));
                // The comma is left in place so the step below removes it for both kinds of name
                // alike.
                text.remove_prefix(comma == std::string_view::npos ? text.size() : comma);
            }
            families.push_back(std::move(name));
            if (!text.empty())
                text.remove_prefix(1); // the comma
        }
        if (families.empty())
            return std::nullopt;
        return families;
    }

    // Pictures travel in a scene as data URLs, megabytes of Base64 that the XML parser would walk byte by byte. They
    // are lifted out before the parse: the value of every href="data:..." inside a tag is replaced by a short name of
    // its place in `urls`, and the reader takes the URL from there. Every data URL inside a tag is lifted, so a name
    // of that form in the parsed text is always one of these.
    constexpr std::string_view LIFTED_URL = "data:lifted,";

    // The urls view the original scene, so the scene must outlive the parse; text owns the
    // rewritten copy.
    struct LiftedScene {
        std::string text; // the scene with its data URLs replaced; empty when none was found
        std::vector<std::string_view> urls;
    };

    // Walks each href="data:..." in the scene; one inside a tag has its value replaced, so
    // href="data:..." becomes href="data:lifted,0" for the first, "data:lifted,1" for the second,
    // and the original value goes into urls at that index. Marks in character data are left alone.
    LiftedScene lift_data_urls(std::string_view scene)
    {
        constexpr std::string_view MARK = "href=\"data:";
        LiftedScene lifted;
        std::size_t copied = 0; // the scene before this place is in `text` already
        std::size_t looked = 0; // where the search for '<' and '>' goes on from
        bool in_tag = false;
        // Each search goes on from the closing quote of the value before, so values are never
        // searched twice.
        for (std::size_t at = scene.find(MARK); at != std::string_view::npos; at = scene.find(MARK, at)) {
            // Inside a tag when the last '<' before the mark comes after the last '>' (text escapes its '<').
            const std::string_view before = scene.substr(looked, at - looked);
            // Only the stretch since the last value's closing quote is scanned for '<' and '>',
            // keeping the walk linear; when that stretch has neither, in_tag carries over, as for
            // two hrefs in one tag.
            const std::size_t open = before.rfind('<');
            const std::size_t close = before.rfind('>');
            if (open != std::string_view::npos || close != std::string_view::npos)
                in_tag = open != std::string_view::npos && (close == std::string_view::npos || open > close);
            // The mark ends in "data:", five characters, so this backs up to where the value
            // itself begins.
            const std::size_t value = at + MARK.size() - 5; // at "data:"
            const std::size_t end = scene.find('"', value);
            // A value without a closing quote ends the lifting; what was lifted so far is still
            // used and the rest of the scene is copied below.
            if (end == std::string_view::npos)
                break;
            // The next scan for '<' and '>' starts after this value, so characters inside a data
            // URL are never taken for tag boundaries.
            looked = end;
            if (!in_tag) {
                at = end;
                continue;
            }
            // Reserved once, at the first lift, at a sixteenth of the scene plus 1024 bytes;
            // appends grow it beyond that when needed.
            if (lifted.text.empty())
                lifted.text.reserve(scene.size() / 16 + 1024);
            // Copies the scene from the last lifted value up to this value's "data:", then the
            // short name with its index.
            lifted.text.append(scene.substr(copied, value - copied));
            lifted.text.append(LIFTED_URL);
            lifted.text.append(std::to_string(lifted.urls.size()));
            lifted.urls.push_back(scene.substr(value, end - value));
            copied = end;
            at = end;
        }
        // With nothing lifted, text stays empty and read() parses the original scene without a
        // copy.
        if (!lifted.urls.empty())
            lifted.text.append(scene.substr(copied));
        return lifted;
    }

    // Holds all state of one read: the expat parser while it runs, the list being built, the frame
    // stack, the reference and definition tables and the picture budget. One reader serves one
    // call of read().
    class SceneReader {
    public:
        SceneReader(std::string_view scene, PictureData pictures,
            std::span<const std::shared_ptr<const pictures::DrawnPicture>> drawn,
            std::span<const pictures::PassedPicture> passed)
            : m_scene(scene)
            , m_picture_data(pictures)
            , m_drawn(drawn)
            , m_passed(passed)
        {
        }

        Result<DisplayList> read();

    private:
        // expat hands back the user data set in read(), which is this reader; each static callback
        // only forwards to the member.
        static void on_start(void* self, const XML_Char* name, const XML_Char** attributes)
        {
            static_cast<SceneReader*>(self)->start_element(name, attributes);
        }
        static void on_end(void* self, const XML_Char* name) { static_cast<SceneReader*>(self)->end_element(name); }
        static void on_text(void* self, const XML_Char* text, int length)
        {
            static_cast<SceneReader*>(self)->character_data(std::string_view(text, static_cast<std::size_t>(length)));
        }
        // Any document type declaration stops the parse with this message; together with on_entity
        // and parameter entity parsing turned off, no declared entity is ever used.
        static void on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            static_cast<SceneReader*>(self)->stop(
                "The page scene has a document type declaration, which page scenes never have.");
        }
        static void on_entity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
            const XML_Char*, const XML_Char*)
        {
            static_cast<SceneReader*>(self)->stop("The page scene declares an entity, which page scenes never do.");
        }

        // Only the first message is kept. The stop cannot be resumed, so XML_Parse returns a
        // failure, which read() leaves behind this message; each handler also returns at once once
        // m_error is set, so events delivered after the stop change nothing.
        void stop(std::string message)
        {
            if (m_error.empty())
                m_error = std::move(message);
            XML_StopParser(m_parser, XML_FALSE);
        }
        // The parser's line at the current event; only meaningful while m_parser is live, which is
        // during XML_Parse.
        std::string where() const { return " (line " + std::to_string(XML_GetCurrentLineNumber(m_parser)) + ")"; }
        void unsupported_attribute(std::string_view element, std::string_view attribute)
        {
            stop("The page scene's <" + std::string(element) + "> has the attribute \"" + std::string(attribute)
                + "\", which page scenes do not use" + where() + ".");
        }
        // At most 60 bytes of the value are shown, followed by "…" when it was longer, so a data
        // URL or long path never floods the message.
        void bad_value(std::string_view element, std::string_view attribute, std::string_view value)
        {
            std::string shown(value.substr(0, 60));
            if (value.size() > 60)
                shown += "…";
            stop("The page scene's <" + std::string(element) + "> has the unreadable " + std::string(attribute) + " \""
                + shown + "\"" + where() + ".");
        }

        // The three event handlers; each is a no-op once an error is recorded.
        void start_element(std::string_view name, const XML_Char** attributes);
        void end_element(std::string_view name);
        void character_data(std::string_view text);

        void start_svg(const XML_Char** attributes);
        void start_group(const XML_Char** attributes, bool definitions_only);
        void start_shape(std::string_view name, const XML_Char** attributes);
        void start_clip_shape(std::string_view name, const XML_Char** attributes);
        std::optional<Image> read_image(const XML_Char** attributes);
        void start_text(const XML_Char** attributes);
        void start_clip_path(const XML_Char** attributes);
        void start_gradient(std::string_view name, const XML_Char** attributes);
        void start_stop(const XML_Char** attributes);
        void start_pattern(const XML_Char** attributes);
        void finish_text();

        // Handles one presentation attribute; false when the name is not one.
        bool style_attribute(std::string_view element, std::string_view name, std::string_view value, Style& style);
        // Maps none, a colour or a url(#id) to a Paint; a reference gets its number from the paint
        // reference table.
        std::optional<Paint> paint_value(std::string_view value);
        std::uint32_t reference(
            std::unordered_map<std::string, std::uint32_t>& refs, std::vector<std::string>& names, std::string_view id);
        void define(
            std::unordered_map<std::string, std::uint32_t>& definitions, std::string_view id, std::uint32_t index);
        std::uint32_t picture(std::string_view url);
        void keep_picture(Picture decoded, std::vector<Picture>& pictures, std::uint64_t& pixels);
        // Matches the numbered references against the definitions once the whole scene is read.
        bool resolve();

        std::string_view m_scene;
        // Kept for the whole read: picture() turns lifted names back into URLs through its urls.
        LiftedScene m_lifted;
        PictureData m_picture_data;
        std::span<const std::shared_ptr<const pictures::DrawnPicture>> m_drawn;
        std::span<const pictures::PassedPicture> m_passed;
        // Non-null only while read() runs the parse.
        XML_Parser m_parser = nullptr;
        DisplayList m_list;
        std::string m_error;
        bool m_seen_root = false;
        std::vector<Frame> m_stack;

        // Each id to the number it got on its first use; m_paint_ref_names and m_clip_ref_names
        // hold the ids in that same order.
        std::unordered_map<std::string, std::uint32_t> m_paint_refs, m_clip_refs;
        std::vector<std::string> m_paint_ref_names, m_clip_ref_names;
        // Each id to the index of the first server or clip path defined with it in m_servers or
        // m_clips.
        std::unordered_map<std::string, std::uint32_t> m_server_ids, m_clip_ids;
        std::vector<PaintServer> m_servers;
        std::vector<ClipPath> m_clips;
        // Each picture URL to its index in m_list.pictures, so a picture used many times is
        // decoded once.
        std::unordered_map<std::string, std::uint32_t> m_pictures;
        // Running totals of kept picture pixels, one for each list, checked against
        // MAX_SCENE_PICTURE_PIXELS in keep_picture.
        std::uint64_t m_picture_pixels = 0;
        std::uint64_t m_vector_picture_pixels = 0;

        // Index in m_list.operations of the open Text, which stays valid as operations grows;
        // finish_text writes its text there.
        std::size_t m_text_operation = 0;
        bool m_text_preserve = false;
        std::string m_text;
    };

    Result<DisplayList> SceneReader::read()
    {
        m_lifted = lift_data_urls(m_scene);
        // Parses the rewritten text when something was lifted, and the caller's scene otherwise.
        const std::string_view parsed = m_lifted.urls.empty() ? m_scene : std::string_view(m_lifted.text);
        // XML_Parse takes the length as an int.
        if (parsed.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            return fail(std::string("The page scene is too long to read."));
        m_parser = XML_ParserCreate("UTF-8");
        if (!m_parser)
            return fail(std::string("The page scene could not be read: out of memory."));
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, on_start, on_end);
        XML_SetCharacterDataHandler(m_parser, on_text);
        XML_SetStartDoctypeDeclHandler(m_parser, on_doctype);
        XML_SetEntityDeclHandler(m_parser, on_entity);
        XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
        // The whole text goes in one call marked as the final piece, so every event happens inside
        // this call.
        const auto status = XML_Parse(m_parser, parsed.data(), static_cast<int>(parsed.size()), XML_TRUE);
        // With m_error set the failure is the reader's own stop; otherwise it is expat's, and its
        // column, counted from 0, is shown from 1.
        if (status != XML_STATUS_OK && m_error.empty()) {
            m_error = "The page scene is not well-formed XML (line "
                + std::to_string(XML_GetCurrentLineNumber(m_parser)) + ", column "
                + std::to_string(XML_GetCurrentColumnNumber(m_parser) + 1) + ": "
                + XML_ErrorString(XML_GetErrorCode(m_parser)) + ").";
        }
        // Freed before resolve(), so no handler or where() runs after this point.
        XML_ParserFree(m_parser);
        m_parser = nullptr;
        // A parse that ends cleanly without any <svg> root is still refused.
        if (m_error.empty() && !m_seen_root)
            m_error = "The page scene is empty.";
        // References are resolved only for a scene that read without error, so an earlier message
        // is never replaced.
        if (m_error.empty())
            resolve();
        if (!m_error.empty())
            return fail(std::move(m_error));
        // The list is moved out, so a reader gives its list once.
        return std::move(m_list);
    }

    // Checks each element against its parent's frame, starts it, and pushes its own frame; a frame
    // is pushed even when starting it records an error, so the stack stays matched to the open
    // tags.
    void SceneReader::start_element(std::string_view name, const XML_Char** attributes)
    {
        if (!m_error.empty())
            return;
        // At most 256 frames are open; the check comes before any push.
        if (m_stack.size() >= MAX_DEPTH)
            return stop("The page scene nests its elements too deeply" + where() + ".");
        const Context parent = m_stack.empty() ? Context::Document : m_stack.back().context;
        auto misplaced = [&] {
            stop("The page scene has a <" + std::string(name) + "> where page scenes never have one" + where() + ".");
        };
        // Only one element may sit at document level, and it must be the first <svg>.
        if (parent == Context::Document) {
            if (name != "svg" || m_seen_root)
                return misplaced();
            m_seen_root = true;
            start_svg(attributes);
            // The root's frame is a Container without a group, so its end emits nothing.
            m_stack.push_back({ Context::Container, false });
            return;
        }
        switch (parent) {
        case Context::Container:
            if (name == "g") {
                start_group(attributes, false);
                // A <g> emits a BeginGroup here and its end tag emits the matching EndGroup; a
                // <defs> takes the same children but emits neither.
                m_stack.push_back({ Context::Container, true });
            } else if (name == "defs") {
                start_group(attributes, true);
                m_stack.push_back({ Context::Container, false });
            } else if (name == "path" || name == "rect") {
                start_shape(name, attributes);
                m_stack.push_back({ Context::Leaf, false });
            } else if (name == "image") {
                // An image with no size or no href adds no operation, but still opens a Leaf frame
                // so its end tag pops the right frame.
                if (auto image = read_image(attributes))
                    m_list.operations.emplace_back(std::move(*image));
                m_stack.push_back({ Context::Leaf, false });
            } else if (name == "text") {
                start_text(attributes);
                m_stack.push_back({ Context::Text, false });
            } else if (name == "clipPath") {
                start_clip_path(attributes);
                m_stack.push_back({ Context::ClipPath, false });
            } else if (name == "linearGradient" || name == "radialGradient") {
                // Gradients and patterns may be defined in any container; each pushes one paint
                // server, which its children then fill.
                start_gradient(name, attributes);
                m_stack.push_back({ Context::Gradient, false });
            } else if (name == "pattern") {
                start_pattern(attributes);
                m_stack.push_back({ Context::Pattern, false });
            } else {
                misplaced();
            }
            return;
        // Clip shapes go into m_clips.back(), stops into the gradient and images into the pattern
        // at m_servers.back(); these are the entries the parent's start pushed, since a failed
        // start records an error and every later child returns at the top.
        case Context::ClipPath:
            if (name != "path" && name != "rect")
                return misplaced();
            start_clip_shape(name, attributes);
            m_stack.push_back({ Context::Leaf, false });
            return;
        case Context::Gradient:
            if (name != "stop")
                return misplaced();
            start_stop(attributes);
            m_stack.push_back({ Context::Leaf, false });
            return;
        case Context::Pattern:
            if (name != "image")
                return misplaced();
            if (auto image = read_image(attributes))
                std::get<Pattern>(m_servers.back().value).images.push_back(std::move(*image));
            m_stack.push_back({ Context::Leaf, false });
            return;
        // Text and Leaf frames take no child elements.
        default:
            return misplaced();
        }
    }

    // The name is not checked: expat has already matched each end tag to its start tag, so popping
    // one frame is enough.
    void SceneReader::end_element(std::string_view)
    {
        if (!m_error.empty() || m_stack.empty())
            return;
        const Frame frame = m_stack.back();
        m_stack.pop_back();
        if (frame.group)
            m_list.operations.emplace_back(EndGroup {});
        if (frame.context == Context::Text)
            finish_text();
    }

    // expat may deliver one run of text in several calls, so text in a <text> is gathered in
    // m_text and shaped only at its end tag. Elsewhere, white space between elements is allowed
    // and anything else stops the read.
    void SceneReader::character_data(std::string_view text)
    {
        if (!m_error.empty())
            return;
        if (!m_stack.empty() && m_stack.back().context == Context::Text) {
            m_text.append(text);
            return;
        }
        if (!trim(text).empty())
            stop("The page scene has text outside a <text> element" + where() + ".");
    }

    // width and height are required, non-negative and may end in "px"; viewBox is four numbers
    // separated by commas or white space. id, version and any xmlns attribute are accepted and
    // ignored.
    void SceneReader::start_svg(const XML_Char** attributes)
    {
        std::optional<double> width, height;
        std::optional<std::array<double, 4>> view_box;
        for (auto a = attributes; *a; a += 2) {
            const std::string_view name = a[0], value = a[1];
            if (name == "width" || name == "height") {
                auto number = number_value(value);
                if (!number || *number < 0)
                    return bad_value("svg", name, value);
                (name == "width" ? width : height) = number;
            } else if (name == "viewBox") {
                std::string_view rest = value;
                std::array<double, 4> box;
                for (double& v : box) {
                    skip_list_separators(rest);
                    auto number = read_svg_number(rest);
                    if (!number)
                        return bad_value("svg", name, value);
                    v = *number;
                }
                skip_list_separators(rest);
                if (!rest.empty())
                    return bad_value("svg", name, value);
                view_box = box;
            } else if (name == "id" || name == "version" || name.substr(0, 5) == "xmlns") {
            } else {
                return unsupported_attribute("svg", name);
            }
        }
        // Both sizes are required even when a viewBox is given.
        if (!width || !height)
            return stop("The page scene does not declare its width and height.");
        m_list.width = *width;
        m_list.height = *height;
        if (view_box) {
            const auto [bx, by, bw, bh] = *view_box;
            if (bw <= 0 || bh <= 0) {
                // A view box without area draws nothing.
                cairo_matrix_t nothing;
                cairo_matrix_init_scale(&nothing, 0, 0);
                m_list.view_box = nothing;
            } else if (bx != 0 || by != 0 || bw != *width || bh != *height) {
                // The view box is fitted whole and centred, as SVG does by default.
                const double scale = std::min(*width / bw, *height / bh);
                cairo_matrix_t fit;
                cairo_matrix_init(&fit, scale, 0, 0, scale, (*width - bw * scale) / 2 - bx * scale,
                    (*height - bh * scale) / 2 - by * scale);
                m_list.view_box = fit;
            }
        }
    }

    // A <g> may carry transform, clip-path and id; a <defs> only id, since it draws no group of
    // its own.
    void SceneReader::start_group(const XML_Char** attributes, bool definitions_only)
    {
        const char* element = definitions_only ? "defs" : "g";
        BeginGroup group;
        for (auto a = attributes; *a; a += 2) {
            const std::string_view name = a[0], value = a[1];
            if (name == "transform" && !definitions_only) {
                group.transform = transform_value(value);
                if (!group.transform)
                    return bad_value(element, name, value);
            } else if (name == "clip-path" && !definitions_only) {
                if (trim(value) == "none")
                    continue;
                auto id = reference_value(value);
                if (!id)
                    return bad_value(element, name, value);
                // The group stores the clip reference number, not the clip path's index; resolve()
                // makes list.clips follow the reference numbers.
                group.clip = reference(m_clip_refs, m_clip_ref_names, *id);
            } else if (name == "id") {
            } else {
                return unsupported_attribute(element, name);
            }
        }
        if (!definitions_only)
            m_list.operations.emplace_back(std::move(group));
    }

    // The first use of an id takes the next number and later uses reuse it: url(#b), url(#a),
    // url(#b) give 0, 1, 0, with names b then a.
    std::uint32_t SceneReader::reference(
        std::unordered_map<std::string, std::uint32_t>& refs, std::vector<std::string>& names, std::string_view id)
    {
        auto [it, added] = refs.try_emplace(std::string(id), static_cast<std::uint32_t>(names.size()));
        if (added)
            names.emplace_back(id);
        return it->second;
    }

    // The index is the slot the element is pushed to in m_servers or m_clips when its start ends.
    void SceneReader::define(
        std::unordered_map<std::string, std::uint32_t>& definitions, std::string_view id, std::uint32_t index)
    {
        // The first element with an id is the one that references find, as in any XML document.
        definitions.try_emplace(std::string(id), index);
    }

    // "none" gives an empty Paint, a colour gives a colour paint, and url(#id) gives a server
    // paint with the id's reference number; anything else is refused.
    std::optional<Paint> SceneReader::paint_value(std::string_view value)
    {
        const std::string_view text = trim(value);
        if (text == "none")
            return Paint {};
        if (auto colour = colour_value(text))
            return Paint { PaintKind::Colour, *colour, 0 };
        if (auto id = reference_value(text))
            return Paint { PaintKind::Server, {}, reference(m_paint_refs, m_paint_ref_names, *id) };
        return std::nullopt;
    }

    // Returns true for every name it knows, also when the value is refused: bad_value has then
    // recorded the error, so callers check m_error after a true. False means the name is not a
    // presentation attribute at all.
    bool SceneReader::style_attribute(
        std::string_view element, std::string_view name, std::string_view value, Style& style)
    {
        auto bad = [&] {
            bad_value(element, name, value);
            return true;
        };
        if (name == "fill" || name == "stroke") {
            // A refused paint, as for any value this method refuses, leaves the style unchanged
            // and stops the read.
            auto paint = paint_value(value);
            if (!paint)
                return bad();
            (name == "fill" ? style.fill : style.stroke) = *paint;
        } else if (name == "fill-opacity" || name == "stroke-opacity") {
            auto opacity = opacity_value(value);
            if (!opacity)
                return bad();
            (name == "fill-opacity" ? style.fill_opacity : style.stroke_opacity) = *opacity;
        } else if (name == "fill-rule") {
            const auto text = trim(value);
            if (text != "nonzero" && text != "evenodd")
                return bad();
            style.fill_rule = text == "evenodd" ? FillRule::EvenOdd : FillRule::NonZero;
        } else if (name == "stroke-width") {
            auto width = number_value(value);
            if (!width || *width < 0)
                return bad();
            style.stroke_width = *width;
        } else if (name == "stroke-linecap") {
            const auto text = trim(value);
            if (text == "butt")
                style.line_cap = LineCap::Butt;
            else if (text == "round")
                style.line_cap = LineCap::Round;
            else if (text == "square")
                style.line_cap = LineCap::Square;
            else
                return bad();
        } else if (name == "stroke-linejoin") {
            const auto text = trim(value);
            if (text == "miter")
                style.line_join = LineJoin::Miter;
            else if (text == "round")
                style.line_join = LineJoin::Round;
            else if (text == "bevel")
                style.line_join = LineJoin::Bevel;
            else
                return bad();
        } else if (name == "stroke-miterlimit") {
            auto limit = number_value(value);
            // Limits below 1 are refused rather than clamped.
            if (!limit || *limit < 1)
                return bad();
            style.miter_limit = *limit;
        } else if (name == "stroke-dasharray") {
            // A new dasharray replaces the old one, and "none" leaves it empty.
            style.dashes.clear();
            std::string_view rest = trim(value);
            if (rest == "none")
                return true;
            while (true) {
                skip_list_separators(rest);
                if (rest.empty())
                    break;
                auto number = read_svg_number(rest);
                if (!number)
                    return bad();
                style.dashes.push_back(*number);
            }
            // A negative length or a pattern of nothing but zeros draws the line solid.
            double total = 0;
            // Once a negative length is seen, total stays -1 for the rest of the list. "5 0 -1" is
            // cleared by the negative, "0 0" by its zero total; an odd list is repeated to even
            // length, so "4 2 1" becomes "4 2 1 4 2 1".
            for (double d : style.dashes) {
                if (d < 0)
                    total = -1;
                if (total >= 0)
                    total += d;
            }
            if (total <= 0)
                style.dashes.clear();
            else if (style.dashes.size() % 2 == 1)
                style.dashes.insert(style.dashes.end(), style.dashes.begin(), style.dashes.end());
        } else if (name == "stroke-dashoffset") {
            auto offset = number_value(value);
            if (!offset)
                return bad();
            style.dash_offset = *offset;
        } else {
            return false;
        }
        return true;
    }

    // Builds one Shape from a <path> or <rect> and appends it; a path without d, a rect without
    // both sizes or with a zero size, and a path with no verbs are dropped without an error.
    void SceneReader::start_shape(std::string_view element, const XML_Char** attributes)
    {
        Shape shape;
        double x = 0, y = 0;
        std::optional<double> width, height;
        bool has_path = false;
        for (auto a = attributes; *a; a += 2) {
            const std::string_view name = a[0], value = a[1];
            if (element == "path" && name == "d") {
                auto path = parse_path_data(value);
                if (!path)
                    return stop("The page scene's <path> has unreadable path data" + where() + ": " + path.error());
                shape.path = std::move(*path);
                has_path = true;
            } else if (element == "rect" && (name == "x" || name == "y" || name == "width" || name == "height")) {
                auto number = number_value(value);
                if (!number || ((name == "width" || name == "height") && *number < 0))
                    return bad_value(element, name, value);
                if (name == "x")
                    x = *number;
                else if (name == "y")
                    y = *number;
                else
                    (name == "width" ? width : height) = number;
            } else if (name == "transform") {
                shape.transform = transform_value(value);
                if (!shape.transform)
                    return bad_value(element, name, value);
            } else if (name == "id") {
            } else if (!style_attribute(element, name, value, shape.style)) {
                return unsupported_attribute(element, name);
            }
            // style_attribute may have recorded an error while returning true.
            if (!m_error.empty())
                return;
        }
        if (element == "rect") {
            // A rectangle without area is not drawn.
            if (!width || !height || *width == 0 || *height == 0)
                return;
            // x and y default to 0; only width and height must be given.
            shape.path = rectangle_path(x, y, *width, *height);
        } else if (!has_path) {
            return;
        }
        if (shape.path.verbs.empty())
            return;
        m_list.operations.emplace_back(std::move(shape));
    }

    // Adds one shape to the clip path that is open, m_clips.back(). Unlike a drawn rect, a rect
    // here without positive area is still added, with an empty path.
    void SceneReader::start_clip_shape(std::string_view element, const XML_Char** attributes)
    {
        ClipShape shape;
        double x = 0, y = 0, width = 0, height = 0;
        for (auto a = attributes; *a; a += 2) {
            const std::string_view name = a[0], value = a[1];
            if (element == "path" && name == "d") {
                auto path = parse_path_data(value);
                if (!path)
                    return stop("The page scene's clip path has unreadable path data" + where() + ": " + path.error());
                shape.path = std::move(*path);
            } else if (element == "rect" && (name == "x" || name == "y" || name == "width" || name == "height")) {
                auto number = number_value(value);
                if (!number || ((name == "width" || name == "height") && *number < 0))
                    return bad_value(element, name, value);
                (name == "x" ? x : name == "y" ? y : name == "width" ? width : height) = *number;
            } else if (name == "clip-rule") {
                const auto text = trim(value);
                if (text != "nonzero" && text != "evenodd")
                    return bad_value(element, name, value);
                shape.rule = text == "evenodd" ? FillRule::EvenOdd : FillRule::NonZero;
            } else if (name == "transform") {
                shape.transform = transform_value(value);
                if (!shape.transform)
                    return bad_value(element, name, value);
            } else if (name == "id") {
            } else {
                Style ignored; // paint has no effect inside a clip path
                if (!style_attribute(element, name, value, ignored))
                    return unsupported_attribute(element, name);
                if (!m_error.empty())
                    return;
            }
        }
        if (element == "rect" && width > 0 && height > 0)
            shape.path = rectangle_path(x, y, width, height);
        m_clips.back().shapes.push_back(std::move(shape));
    }

    // Returns the picture's index in m_list.pictures, decoding it only the first time its URL is
    // seen. A lifted name is turned back into its URL first; a lifted name whose text after the
    // prefix is not a whole number, or whose number is past urls, gives an empty URL.
    std::uint32_t SceneReader::picture(std::string_view url)
    {
        if (url.starts_with(LIFTED_URL)) {
            const std::string_view number = url.substr(LIFTED_URL.size());
            std::size_t index = 0;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), index);
            url = error == std::errc() && end == number.data() + number.size() && index < m_lifted.urls.size()
                ? m_lifted.urls[index]
                : std::string_view();
        }
        // Keyed by the full URL, not the lifted name, so the same data URL in two tags still
        // decodes once.
        auto [it, added] = m_pictures.try_emplace(std::string(url), static_cast<std::uint32_t>(m_list.pictures.size()));
        if (added) {
            PictureForms forms;
            // Drawn and passed picture names index the spans given to read_page_scene; a name out
            // of range, or a drawn entry that is null, leaves forms empty and the picture counts
            // as undecodable.
            if (const auto index = pictures::drawn_picture_index(url)) {
                // A picture drawn beside the scene; a name with nothing beside it cannot be read.
                if (*index < m_drawn.size() && m_drawn[*index])
                    forms = read_drawn_picture(m_drawn[*index], m_picture_data);
            } else if (const auto passed = pictures::passed_picture_index(url)) {
                // A picture passed through beside the scene, read from its bytes without copying them.
                if (*passed < m_passed.size())
                    forms = read_passed_picture(m_passed[*passed].bytes, m_picture_data);
            } else if (m_picture_data == PictureData::Both) {
                forms = decode_picture_forms(url);
            } else {
                forms.pixels = decode_picture(url, m_picture_data);
            }
            // Each new URL adds exactly one entry to each list it fills, so the returned index is
            // valid in m_list.pictures and, with PictureData::Both, in m_list.vector_pictures
            // alike.
            keep_picture(std::move(forms.pixels), m_list.pictures, m_picture_pixels);
            if (m_picture_data == PictureData::Both)
                keep_picture(std::move(forms.encoded), m_list.vector_pictures, m_vector_picture_pixels);
        }
        return it->second;
    }

    // Pictures past the scene's pixel budget are left out, as pictures that cannot be decoded are.
    void SceneReader::keep_picture(Picture decoded, std::vector<Picture>& pictures, std::uint64_t& pixels)
    {
        // The running total also keeps the pixels of a picture it drops, so once the budget is
        // passed every later readable picture in that list is dropped too.
        if (decoded.readable()) {
            pixels += std::uint64_t(decoded.width) * std::uint64_t(decoded.height);
            if (pixels > MAX_SCENE_PICTURE_PIXELS)
                decoded = Picture {};
        }
        // Only the list of pixel pictures counts undecodable pictures.
        if (!decoded.readable() && &pictures == &m_list.pictures)
            ++m_list.undecodable_pictures;
        // Pushed even when empty, so indices in the list stay the ones picture() handed out.
        pictures.push_back(std::move(decoded));
    }

    // Returns nothing both when an attribute is refused (the error is recorded) and when the image
    // has nothing to draw; callers only test the optional.
    std::optional<Image> SceneReader::read_image(const XML_Char** attributes)
    {
        Image image;
        std::optional<double> width, height;
        std::string_view href;
        for (auto a = attributes; *a; a += 2) {
            const std::string_view name = a[0], value = a[1];
            if (name == "x" || name == "y" || name == "width" || name == "height") {
                auto number = number_value(value);
                if (!number || ((name == "width" || name == "height") && *number < 0)) {
                    bad_value("image", name, value);
                    return std::nullopt;
                }
                if (name == "x")
                    image.x = *number;
                else if (name == "y")
                    image.y = *number;
                else
                    (name == "width" ? width : height) = number;
            } else if (name == "preserveAspectRatio") {
                // Only "none" and centred meet are read; any other alignment or "slice" is
                // refused.
                const auto text = trim(value);
                if (text == "none")
                    image.aspect = AspectRatio::None;
                else if (text == "xMidYMid" || text == "xMidYMid meet")
                    image.aspect = AspectRatio::Meet;
                else {
                    bad_value("image", name, value);
                    return std::nullopt;
                }
            } else if (name == "transform") {
                image.transform = transform_value(value);
                if (!image.transform) {
                    bad_value("image", name, value);
                    return std::nullopt;
                }
            } else if (name == "xlink:href" || name == "href") {
                // Either spelling of the link is taken; when both appear, the later one wins.
                href = value;
            } else if (name == "id") {
            } else {
                unsupported_attribute("image", name);
                return std::nullopt;
            }
        }
        // picture() runs only for an image that will be drawn, so a picture no image draws is
        // never decoded.
        if (!width || !height || *width == 0 || *height == 0 || href.empty())
            return std::nullopt;
        image.width = *width;
        image.height = *height;
        image.picture = picture(href);
        return image;
    }

    // Starts a Text operation whose text is filled in later by finish_text; only one text is open
    // at a time, since a Text frame takes no children, so the gathered text and the white space
    // mode are reset here.
    void SceneReader::start_text(const XML_Char** attributes)
    {
        Text text;
        // Text is filled with a colour paint unless a fill attribute says otherwise.
        text.paint.fill = { PaintKind::Colour, {}, 0 };
        m_text_preserve = false;
        m_text.clear();
        for (auto a = attributes; *a; a += 2) {
            const std::string_view name = a[0], value = a[1];
            if (name == "x" || name == "y") {
                auto number = number_value(value);
                if (!number)
                    return bad_value("text", name, value);
                (name == "x" ? text.x : text.y) = *number;
            } else if (name == "font-family") {
                auto families = family_list(value);
                if (!families)
                    return bad_value("text", name, value);
                text.families = std::move(*families);
            } else if (name == "font-size") {
                auto size = number_value(value);
                if (!size || *size < 0)
                    return bad_value("text", name, value);
                text.size = *size;
            } else if (name == "font-weight") {
                // "normal" is 400 and "bold" 700; otherwise a number from 1 to 1000, so "bolder"
                // is refused.
                const auto word = trim(value);
                if (word == "normal")
                    text.weight = 400;
                else if (word == "bold")
                    text.weight = 700;
                else if (auto number = number_value(word); number && *number >= 1 && *number <= 1000)
                    text.weight = static_cast<int>(*number);
                else
                    return bad_value("text", name, value);
            } else if (name == "font-stretch") {
                // Keywords map to percentages of normal width; otherwise a percentage from 50 to
                // 200 is read, and "87.5%" is stored as 87 by the cast.
                static const std::pair<std::string_view, int> keywords[]
                    = { { "ultra-condensed", 50 }, { "extra-condensed", 62 }, { "condensed", 75 },
                          { "semi-condensed", 87 }, { "normal", 100 }, { "semi-expanded", 112 }, { "expanded", 125 },
                          { "extra-expanded", 150 }, { "ultra-expanded", 200 } };
                const auto word = trim(value);
                bool known = false;
                for (const auto& [keyword, stretch] : keywords)
                    if (word == keyword) {
                        text.stretch = stretch;
                        known = true;
                    }
                if (!known) {
                    // A number without '%' is refused.
                    auto number = word.ends_with('%') ? number_value(word.substr(0, word.size() - 1)) : std::nullopt;
                    if (!number || *number < 50 || *number > 200)
                        return bad_value("text", name, value);
                    text.stretch = static_cast<int>(*number);
                }
            } else if (name == "font-style") {
                const auto word = trim(value);
                if (word == "normal")
                    text.style = FontStyle::Normal;
                else if (word == "italic")
                    text.style = FontStyle::Italic;
                else if (word == "oblique")
                    text.style = FontStyle::Oblique;
                else
                    return bad_value("text", name, value);
            } else if (name == "xml:space") {
                const auto word = trim(value);
                if (word != "preserve" && word != "default")
                    return bad_value("text", name, value);
                m_text_preserve = word == "preserve";
            } else if (name == "transform") {
                text.transform = transform_value(value);
                if (!text.transform)
                    return bad_value("text", name, value);
            } else if (name == "aria-hidden") {
                const auto word = trim(value);
                if (word != "true" && word != "false")
                    return bad_value("text", name, value);
                text.hidden = word == "true";
            } else if (name == "id") {
            } else if (!style_attribute("text", name, value, text.paint)) {
                return unsupported_attribute("text", name);
            }
            if (!m_error.empty())
                return;
        }
        // The index is taken before the push, so it is this Text's own slot.
        m_text_operation = m_list.operations.size();
        m_list.operations.emplace_back(std::move(text));
    }

    void SceneReader::finish_text()
    {
        // White space as SVG 1.1 handles it: with xml:space="preserve" every line feed and tab is a space; otherwise
        // line feeds go, tabs become spaces, and runs of spaces shrink to one with none at either end.
        std::string shown;
        shown.reserve(m_text.size());
        // Carriage returns are handled like line feeds in both modes. Without preserve, "  a\n  b
        // " gives "a b"; with it, "a\tb\n" gives "a b ".
        if (m_text_preserve) {
            for (char c : m_text)
                shown.push_back(c == '\n' || c == '\t' || c == '\r' ? ' ' : c);
        } else {
            for (char c : m_text) {
                if (c == '\n' || c == '\r')
                    continue;
                if (c == '\t')
                    c = ' ';
                if (c == ' ' && (shown.empty() || shown.back() == ' '))
                    continue;
                shown.push_back(c);
            }
            if (!shown.empty() && shown.back() == ' ')
                shown.pop_back();
        }
        std::get<Text>(m_list.operations[m_text_operation]).text = std::move(shown);
        m_text.clear();
    }

    // Opens a clip path that the following path and rect children fill; it is pushed even without
    // an id, and then no reference can find it.
    void SceneReader::start_clip_path(const XML_Char** attributes)
    {
        ClipPath clip;
        for (auto a = attributes; *a; a += 2) {
            const std::string_view name = a[0], value = a[1];
            if (name == "id") {
                define(m_clip_ids, value, static_cast<std::uint32_t>(m_clips.size()));
            } else if (name == "clipPathUnits") {
                // Clip paths in the bounding box of a group's content are not something page scenes use.
                if (trim(value) != "userSpaceOnUse")
                    return bad_value("clipPath", name, value);
            } else {
                return unsupported_attribute("clipPath", name);
            }
        }
        m_clips.push_back(std::move(clip));
    }

    void SceneReader::start_gradient(std::string_view element, const XML_Char** attributes)
    {
        Gradient gradient;
        const bool radial = element == "radialGradient";
        LinearGradient linear;
        RadialGradient circle;
        std::optional<double> fx, fy;
        for (auto a = attributes; *a; a += 2) {
            const std::string_view name = a[0], value = a[1];
            // A refused coordinate records the error but does not return; the check after the
            // branches ends the loop.
            auto coordinate = [&](double& target) {
                auto number = fraction_value(value);
                if (!number)
                    bad_value(element, name, value);
                else
                    target = *number;
            };
            if (name == "id") {
                define(m_server_ids, value, static_cast<std::uint32_t>(m_servers.size()));
            } else if (!radial && (name == "x1" || name == "y1" || name == "x2" || name == "y2")) {
                coordinate(name == "x1" ? linear.x1 : name == "y1" ? linear.y1 : name == "x2" ? linear.x2 : linear.y2);
            } else if (radial && (name == "cx" || name == "cy" || name == "r")) {
                coordinate(name == "cx" ? circle.cx : name == "cy" ? circle.cy : circle.r);
            } else if (radial && (name == "fx" || name == "fy")) {
                // fx and fy are held apart so that, after all attributes, an unset one takes the
                // centre whatever the attribute order.
                double target = 0;
                coordinate(target);
                (name == "fx" ? fx : fy) = target;
            } else if (name == "gradientUnits") {
                const auto word = trim(value);
                if (word != "userSpaceOnUse" && word != "objectBoundingBox")
                    return bad_value(element, name, value);
                // Coordinates given as percentages are stored as fractions, e.g. cx="50%" as 0.5,
                // in either unit system.
                gradient.user_space = word == "userSpaceOnUse";
            } else if (name == "spreadMethod") {
                const auto word = trim(value);
                if (word == "pad")
                    gradient.spread = Spread::Pad;
                else if (word == "reflect")
                    gradient.spread = Spread::Reflect;
                else if (word == "repeat")
                    gradient.spread = Spread::Repeat;
                else
                    return bad_value(element, name, value);
            } else if (name == "gradientTransform") {
                gradient.transform = transform_value(value);
                if (!gradient.transform)
                    return bad_value(element, name, value);
            } else {
                return unsupported_attribute(element, name);
            }
            if (!m_error.empty())
                return;
        }
        if (radial) {
            // r is checked only after all attributes, and the message shows "negative" in place of
            // the value.
            if (circle.r < 0)
                return bad_value(element, "r", "negative");
            // The focus defaults to the centre.
            circle.fx = fx.value_or(circle.cx);
            circle.fy = fy.value_or(circle.cy);
            gradient.geometry = circle;
        } else {
            gradient.geometry = linear;
        }
        m_servers.push_back({ std::move(gradient) });
    }

    void SceneReader::start_stop(const XML_Char** attributes)
    {
        GradientStop stop;
        for (auto a = attributes; *a; a += 2) {
            const std::string_view name = a[0], value = a[1];
            if (name == "offset") {
                auto offset = fraction_value(value);
                if (!offset)
                    return bad_value("stop", name, value);
                stop.offset = std::clamp(*offset, 0.0, 1.0);
            } else if (name == "stop-color") {
                auto colour = colour_value(value);
                if (!colour)
                    return bad_value("stop", name, value);
                stop.colour = *colour;
            } else if (name == "stop-opacity") {
                auto opacity = opacity_value(value);
                if (!opacity)
                    return bad_value("stop", name, value);
                stop.opacity = *opacity;
            } else if (name == "id") {
            } else {
                return unsupported_attribute("stop", name);
            }
        }
        // The stop goes into the gradient whose frame is open, the last server pushed.
        auto& stops = std::get<Gradient>(m_servers.back().value).stops;
        // Offsets never go backwards: a stop before its predecessor sits on it.
        if (!stops.empty())
            stop.offset = std::max(stop.offset, stops.back().offset);
        stops.push_back(stop);
    }

    // Opens a pattern server that the following image children fill; x, y, width and height take
    // numbers or percentages, stored as fractions, and a negative size is refused.
    void SceneReader::start_pattern(const XML_Char** attributes)
    {
        Pattern pattern;
        for (auto a = attributes; *a; a += 2) {
            const std::string_view name = a[0], value = a[1];
            if (name == "id") {
                define(m_server_ids, value, static_cast<std::uint32_t>(m_servers.size()));
            } else if (name == "x" || name == "y" || name == "width" || name == "height") {
                auto number = fraction_value(value);
                if (!number || ((name == "width" || name == "height") && *number < 0))
                    return bad_value("pattern", name, value);
                (name == "x"              ? pattern.x
                        : name == "y"     ? pattern.y
                        : name == "width" ? pattern.width
                                          : pattern.height)
                    = *number;
            } else if (name == "patternUnits") {
                const auto word = trim(value);
                if (word != "userSpaceOnUse" && word != "objectBoundingBox")
                    return bad_value("pattern", name, value);
                pattern.user_space = word == "userSpaceOnUse";
            } else if (name == "patternTransform") {
                pattern.transform = transform_value(value);
                if (!pattern.transform)
                    return bad_value("pattern", name, value);
            } else {
                return unsupported_attribute("pattern", name);
            }
        }
        m_servers.push_back({ std::move(pattern) });
    }

    // Builds the list's servers and clips in reference-number order, so a Paint or group's number
    // indexes them directly. Each referenced definition is copied in; definitions no one
    // references are left out. The first reference without a definition fails the read with its
    // id.
    bool SceneReader::resolve()
    {
        m_list.servers.reserve(m_paint_ref_names.size());
        for (const auto& id : m_paint_ref_names) {
            auto it = m_server_ids.find(id);
            if (it == m_server_ids.end()) {
                m_error = "The page scene refers to the paint \"#" + id + "\", which it does not define.";
                return false;
            }
            // With references b then a, list.servers[0] is the server defined with id b.
            m_list.servers.push_back(m_servers[it->second]);
        }
        m_list.clips.reserve(m_clip_ref_names.size());
        for (const auto& id : m_clip_ref_names) {
            auto it = m_clip_ids.find(id);
            if (it == m_clip_ids.end()) {
                m_error = "The page scene refers to the clip path \"#" + id + "\", which it does not define.";
                return false;
            }
            m_list.clips.push_back(m_clips[it->second]);
        }
        return true;
    }

} // namespace

// One reader per call: the picture mode and the drawn and passed spans are consulted by picture()
// while the scene is read.
Result<DisplayList> read_page_scene(std::string_view scene, PictureData pictures,
    std::span<const std::shared_ptr<const pictures::DrawnPicture>> drawn,
    std::span<const pictures::PassedPicture> passed)
{
    SceneReader reader(scene, pictures, drawn, passed);
    return reader.read();
}

} // namespace folio::renderer
