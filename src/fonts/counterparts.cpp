/*
 * Maps Windows font family names to ordered lists of free families that can replace them, using
 * one table built on first use. Each lookup scans that table and compares names ignoring ASCII
 * case, so the first matching row wins. free_counterparts hands back a reference into the table,
 * or to an empty list. metric_compatible looks only at a row's leading entries that share the
 * Windows family's advances. with_counterparts expands a preference list by placing each family's
 * counterparts right after it.
 */
#include "fonts/counterparts.hpp"

#include <algorithm>
#include <utility>

namespace folio::fonts {

namespace {

    // Only ASCII A-Z are folded, so names that differ in the case of any other letter never match;
    // strings of different lengths fail before any character is compared.
    bool ascii_iequal(std::string_view a, std::string_view b)
    {
        // Adding 32 turns an ASCII capital into its lowercase letter: 'A' (65) becomes 97, which
        // is 'a'.
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        return a.size() == b.size()
            && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
    }

    // One entry of the table: a Windows family, its counterparts in order of preference, and how
    // many of those counterparts come first with equal advances.
    struct Row {
        std::string family;
        std::vector<std::string> counterparts;
        // The first this many counterparts have the Windows family's advances, so text breaks where it did.
        std::size_t metric = 0;
    };

    // Publisher files name Windows families; a Linux machine usually has their metric-compatible or look-alike free
    // counterparts instead (Liberation and the Chrome OS core fonts are metric-compatible; the others look alike).
    const std::vector<Row>& table()
    {
        // These lists are shared by several rows below; as function statics they are built once,
        // and each row keeps its own copy.
        static const std::vector<std::string> palatino { "Gelasio", "TeX Gyre Pagella", "P052" };
        static const std::vector<std::string> humanist { "Open Sans", "Noto Sans", "DejaVu Sans" };
        static const std::vector<std::string> wide_humanist { "DejaVu Sans", "Noto Sans" };
        static const std::vector<std::string> casual { "Comic Neue" };
        static const std::vector<std::string> symbols { "Noto Sans Symbols", "Noto Sans Symbols 2", "DejaVu Sans",
            "Noto Color Emoji", "Standard Symbols PS" };
        static const std::vector<std::string> geometric { "URW Gothic", "TeX Gyre Adventor" };
        // Built once, on the first call. Rows that give no third value keep metric 0, so
        // metric_compatible is false for every one of their counterparts.
        static const std::vector<Row> rows {
            { "Arial", { "Liberation Sans", "Arimo" }, 2 },
            { "Arial Narrow", { "Liberation Sans Narrow", "Nimbus Sans Narrow" }, 2 },
            { "Times New Roman", { "Liberation Serif", "Tinos" }, 2 },
            { "Courier New", { "Liberation Mono", "Cousine" }, 2 },
            // Carlito is drawn from Lato, which has every weight from hairline to black.
            { "Calibri", { "Carlito", "Lato" }, 1 },
            { "Cambria", { "Caladea" }, 1 },
            { "Georgia", { "Gelasio", "TeX Gyre Pagella", "P052" }, 1 },
            { "Palatino Linotype", palatino },
            { "Book Antiqua", palatino },
            { "Segoe UI", humanist },
            { "Verdana", wide_humanist },
            { "Tahoma", wide_humanist },
            { "Consolas", { "DejaVu Sans Mono" } },
            { "Comic Sans MS", casual },
            { "Segoe Script", casual },
            { "Segoe Print", casual },
            { "Century Gothic", geometric },
            { "Bookman Old Style", { "URW Bookman", "TeX Gyre Bonum" } },
            { "Century Schoolbook", { "C059", "TeX Gyre Schola" } },
            { "Century", { "C059", "TeX Gyre Schola" } },
            { "Monotype Corsiva", { "Z003", "TeX Gyre Chorus" } },
            { "Garamond", { "EB Garamond" } },
            { "Franklin Gothic Medium", { "Roboto" } },
            { "Yu Gothic", { "Noto Sans CJK JP" } },
            { "Microsoft YaHei", { "Noto Sans CJK SC" } },
            { "Malgun Gothic", { "Noto Sans CJK KR" } },
            { "Microsoft JhengHei", { "Noto Sans CJK TC" } },
            { "Segoe UI Symbol", symbols },
            { "Segoe UI Emoji", symbols },
            { "Symbol", symbols },
        };
        return rows;
    }

} // namespace

// The reference stays valid for the life of the program, because both the table and the empty list
// are function statics.
const std::vector<std::string>& free_counterparts(std::string_view windows_family)
{
    // Kept static so that the reference returned for an unknown family still refers to a live
    // object after the function returns.
    static const std::vector<std::string> none;
    for (const Row& row : table())
        if (ascii_iequal(row.family, windows_family))
            return row.counterparts;
    return none;
}

// Only the first row.metric counterparts count, and the list's size also bounds the loop. For a
// row with metric 1 that lists two families, only the first one is compatible; an unknown Windows
// family gives false.
bool metric_compatible(std::string_view windows_family, std::string_view family)
{
    for (const Row& row : table())
        if (ascii_iequal(row.family, windows_family))
            for (std::size_t i = 0; i < row.metric && i < row.counterparts.size(); ++i)
                if (ascii_iequal(row.counterparts[i], family))
                    return true;
    return false;
}

// Repeats are kept. Two input families that share a list of two counterparts give six entries; an
// input family without a row is copied alone.
std::vector<std::string> with_counterparts(const std::vector<std::string>& families)
{
    std::vector<std::string> out;
    for (const auto& family : families) {
        out.push_back(family);
        // This is a reference into the static table, so nothing is copied until the insert.
        const auto& extra = free_counterparts(family);
        out.insert(out.end(), extra.begin(), extra.end());
    }
    return out;
}

} // namespace folio::fonts
