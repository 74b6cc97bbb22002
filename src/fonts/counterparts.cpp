#include "fonts/counterparts.hpp"

#include <algorithm>
#include <utility>

namespace folio::fonts {

namespace {

    bool ascii_iequal(std::string_view a, std::string_view b)
    {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        return a.size() == b.size()
            && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
    }

    using Row = std::pair<std::string, std::vector<std::string>>;

    // Publisher files name Windows families; a Linux machine usually has their metric-compatible or look-alike free
    // counterparts instead (Liberation and the Chrome OS core fonts are metric-compatible; the others look alike).
    const std::vector<Row>& table()
    {
        static const std::vector<std::string> palatino { "Gelasio", "TeX Gyre Pagella", "P052" };
        static const std::vector<std::string> humanist { "Noto Sans", "DejaVu Sans" };
        static const std::vector<std::string> casual { "Comic Neue" };
        static const std::vector<std::string> symbols { "Noto Sans Symbols", "Noto Color Emoji",
            "Standard Symbols PS" };
        static const std::vector<Row> rows {
            { "Arial", { "Liberation Sans", "Arimo" } },
            { "Times New Roman", { "Liberation Serif", "Tinos" } },
            { "Courier New", { "Liberation Mono", "Cousine" } },
            { "Calibri", { "Carlito" } },
            { "Cambria", { "Caladea" } },
            { "Georgia", palatino },
            { "Palatino Linotype", palatino },
            { "Segoe UI", humanist },
            { "Verdana", humanist },
            { "Tahoma", humanist },
            { "Consolas", { "DejaVu Sans Mono" } },
            { "Comic Sans MS", casual },
            { "Segoe Script", casual },
            { "Segoe Print", casual },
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

const std::vector<std::string>& free_counterparts(std::string_view windows_family)
{
    static const std::vector<std::string> none;
    for (const auto& [family, counterparts] : table())
        if (ascii_iequal(family, windows_family))
            return counterparts;
    return none;
}

std::vector<std::string> with_counterparts(const std::vector<std::string>& families)
{
    std::vector<std::string> out;
    for (const auto& family : families) {
        out.push_back(family);
        const auto& extra = free_counterparts(family);
        out.insert(out.end(), extra.begin(), extra.end());
    }
    return out;
}

} // namespace folio::fonts
