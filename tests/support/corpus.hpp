#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace folio::test {

// The folder of real Publisher files: FOLIOSCOPE_CORPUS, else ../shared/corpus beside the checkout.
// Empty when neither exists; tests that need it skip, saying so.
inline std::optional<std::filesystem::path> corpus_folder()
{
    namespace fs = std::filesystem;
    if (const char* env = std::getenv("FOLIOSCOPE_CORPUS"); env && *env && fs::is_directory(env))
        return fs::path(env);
    fs::path beside = fs::path(FOLIO_SOURCE_DIR).parent_path() / "shared" / "corpus";
    if (fs::is_directory(beside))
        return beside;
    return std::nullopt;
}

// Every .pub file (any letter case) under the corpus, sorted so that failures name files in a stable order.
inline std::vector<std::filesystem::path> corpus_files()
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    auto root = corpus_folder();
    if (!root)
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(*root)) {
        if (!entry.is_regular_file())
            continue;
        auto ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".pub")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

#define FOLIO_REQUIRE_CORPUS()                                                                             \
    do {                                                                                                   \
        if (!folio::test::corpus_folder())                                                                 \
            GTEST_SKIP() << "corpus folder absent (set FOLIOSCOPE_CORPUS or provide ../shared/corpus)";    \
    } while (0)

} // namespace folio::test
