// folioscope-fonts: shows which installed face Folioscope uses for a font name, or lists the catalogue.
//
//   folioscope-fonts NAME [--bold] [--italic]
//   folioscope-fonts --list
#include "fonts/font_resolver.hpp"
#include "fonts/system_fonts.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Maps Italic and Oblique to their names and every other style to "normal".
const char* style_name(folio::fonts::FontStyle style)
{
    switch (style) {
    case folio::fonts::FontStyle::Italic:
        return "italic";
    case folio::fonts::FontStyle::Oblique:
        return "oblique";
    default:
        return "normal";
    }
}

// Returns 2, which main passes on as the exit status for any wrong command line.
int usage()
{
    std::fprintf(stderr, "usage: folioscope-fonts NAME [--bold] [--italic]\n       folioscope-fonts --list\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace folio::fonts;
    bool list = false, bold = false, italic = false, have_name = false;
    std::string name;
    // Flags may come in any order. Any other "--" argument, or a second name, ends in usage.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0)
            list = true;
        else if (std::strcmp(argv[i], "--bold") == 0)
            bold = true;
        else if (std::strcmp(argv[i], "--italic") == 0)
            italic = true;
        else if (std::strncmp(argv[i], "--", 2) == 0 || have_name)
            return usage();
        else {
            name = argv[i];
            have_name = true;
        }
    }
    // Exactly one of --list and a name is required, so both or neither is a usage error. --bold
    // and --italic are accepted with --list but have no effect there.
    if (list == have_name)
        return usage();

    auto database = build_system_font_database();
    if (list) {
        for (const auto& face : database->faces()) {
            std::string families;
            // Joins a face's family names with ", ", each followed by its language in parentheses
            // when one is set.
            for (const auto& family : face.families)
                families += (families.empty() ? "" : ", ") + family.name
                    + (family.language.empty() ? "" : " (" + family.language + ")");
            // One tab-separated line per face: id, families, weight, width, style, file and index
            // within the file.
            std::printf("%u\t%s\tweight %d\twidth %d\t%s\t%s\tface %u\n", face.id, families.c_str(), face.weight,
                face.width, style_name(face.style), face.file.c_str(), face.index);
        }
        const auto& generic = database->generic_families();
        std::printf("generic: serif %s, sans-serif %s, monospace %s, cursive %s, fantasy %s\n", generic.serif.c_str(),
            generic.sans_serif.c_str(), generic.monospace.c_str(), generic.cursive.c_str(), generic.fantasy.c_str());
        return 0;
    }

    FontContext context(database);
    FontResolver resolver(context);
    // An empty result means no installed face could be used for the name, reported with exit
    // status 1.
    auto font = resolve_font(resolver, name, bold, italic);
    if (!font) {
        std::printf("no font installed\n");
        return 1;
    }
    // The face record is looked up by the resolved face id to show its file, index, weight and
    // style.
    const FaceInfo& face = *database->face(font->face_id);
    std::printf("family: %s\nfile: %s\nface index: %u\nweight: %d\nstyle: %s\nwidth factor: %g\nsubstituted: %s\n",
        font->family.c_str(), face.file.c_str(), face.index, face.weight, style_name(face.style),
        static_cast<double>(font->width_factor), font->substituted ? "yes" : "no");
    const auto& m = font->metrics;
    std::printf("metrics (em): ascent %g, descent %g, line gap %g, underline %g/%g, strikeout %g\n", m.ascent,
        m.descent, m.line_gap, m.underline_offset, m.underline_thickness, m.strikeout_offset);
    return 0;
}
