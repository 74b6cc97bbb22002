#include "fonts/system_fonts.hpp"

#include "fonts/font_catalogue.hpp"
#include "platform/file_stamp.hpp"
#include "platform/file_system.hpp"
#include "platform/process.hpp"

#include <cstdio>
#include <fstream>

namespace folio::fonts {

namespace {

    // The kept catalogue when it is there and nothing it was built from has changed since.
    std::optional<KeptCatalogue> current_catalogue(const std::filesystem::path& file)
    {
        // Far more than the catalogue of every font a machine could hold; anything larger is not one of ours.
        constexpr std::uintmax_t LARGEST = 64u << 20;
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        if (error || size > LARGEST)
            return std::nullopt;
        std::ifstream in(file, std::ios::binary);
        // Read in one piece: a character at a time cost a third of the catalogue's load. A file that changed size
        // meanwhile is read short or long and then is no catalogue.
        std::string text(static_cast<std::size_t>(size), '\0');
        if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size())) || in.peek() != EOF)
            return std::nullopt;
        auto kept = read_catalogue_text(text);
        if (!kept || current_source(kept->source) != kept->source)
            return std::nullopt;
        return kept;
    }

    std::int64_t now_nanoseconds()
    {
        using namespace std::chrono;
        return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    }

    // True when no input changed within `settle` before `asked` (nor after it, nor at a time yet to come).
    bool settled(const CatalogueSource& source, std::int64_t asked, std::chrono::milliseconds settle)
    {
        const std::int64_t limit = asked - std::chrono::duration_cast<std::chrono::nanoseconds>(settle).count();
        for (const auto* list : { &source.paths, &source.also })
            for (const auto& watched : *list)
                if (watched.stamp.contents_time >= limit || watched.stamp.status_time >= limit)
                    return false;
        return true;
    }

    void keep_catalogue(const std::filesystem::path& file, const KeptCatalogue& catalogue)
    {
        if (!platform::create_folders(file.parent_path()))
            return;
        std::filesystem::path temporary = file;
        temporary += ".new";
        auto written = platform::TemporaryFile::open(temporary);
        if (!written)
            return;
        if (written->write_all(catalogue_text(catalogue)))
            (void)written->commit(file);
    }

} // namespace

FcConfigPtr system_font_config()
{
    // A configuration of our own rather than fontconfig's shared current one, so that nothing else in the
    // process (cairo, librsvg) can change it under us.
    return FcConfigPtr(FcInitLoadConfigAndFonts());
}

void ignore_user_fonts()
{
    // Without a home, fontconfig reads and writes no per-user cache or configuration; the system's caches are
    // written only by a user allowed to (root), never from a sandbox.
    FcConfigEnableHome(FcFalse);
}

std::shared_ptr<const FontDatabase> build_system_font_database()
{
    FcConfigPtr config = system_font_config();
    return build_font_database(config.get());
}

LoadedFonts load_font_catalogue(const FontCatalogueCache& cache, const std::function<FcConfigPtr()>& load_config)
{
    if (auto kept = current_catalogue(cache.file))
        return { std::make_shared<const FontDatabase>(std::move(kept->faces)), true };

    const std::int64_t asked = now_nanoseconds();
    FcConfigPtr config = load_config();
    auto database = build_font_database(config.get());
    if (config) {
        std::vector<std::string> also;
        for (const auto& path : cache.watched)
            also.push_back(path.string());
        KeptCatalogue catalogue { source_of(catalogue_inputs(config.get()), also), database->faces() };
        if (settled(catalogue.source, asked, cache.settle))
            keep_catalogue(cache.file, catalogue);
    }
    return { std::move(database), false };
}

LoadedFonts load_font_catalogue_without_home(
    const FontCatalogueCache& cache, const std::function<FcConfigPtr()>& load_config)
{
    if (auto kept = current_catalogue(cache.file); kept && reads_nothing_at_home(kept->source))
        return { std::make_shared<const FontDatabase>(std::move(kept->faces)), true };
    FcConfigPtr config = load_config();
    return { build_font_database(config.get()), false };
}

FontCatalogueCache program_font_catalogue()
{
    // Without its own file the program could not tell a catalogue kept by another build of itself.
    auto program = platform::executable_path();
    if (!program)
        return {};
    return { platform::user_cache_folder() / "font-catalogue", { *program } };
}

std::shared_ptr<const FontDatabase> build_system_font_database(const FontCatalogueCache& cache)
{
    // FONTCONFIG_SYSROOT puts every path fontconfig reads under another root, which the catalogue's inputs do not
    // follow.
    if (cache.file.empty() || std::getenv("FONTCONFIG_SYSROOT"))
        return build_system_font_database();
    if (!FcConfigHome())
        return load_font_catalogue_without_home(cache, system_font_config).database;
    return load_font_catalogue(cache, system_font_config).database;
}

} // namespace folio::fonts
