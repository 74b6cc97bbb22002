// bench_bridge [CORPUS]: the cost of recording the event stream against a bare parse through a drawing interface
// that does nothing, on every Publisher file of the corpus, in one run. Each file is parsed both ways in turn,
// several times; the fastest run of each way counts. Prints one line per file and the ratio of the sums.
#include "bridge/bridge.h"
#include "parse.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using librevenge::RVNGPropertyList;
using librevenge::RVNGString;

// Every callback of the drawing interface has an empty body, so the bare parse pays only for
// reading the file and making the calls; whatever recording costs beyond that shows up as the gap
// between the two timings.
class NullPainter final : public librevenge::RVNGDrawingInterface {
public:
    void startDocument(const RVNGPropertyList&) override { }
    void endDocument() override { }
    void setDocumentMetaData(const RVNGPropertyList&) override { }
    void defineEmbeddedFont(const RVNGPropertyList&) override { }
    void startPage(const RVNGPropertyList&) override { }
    void endPage() override { }
    void startMasterPage(const RVNGPropertyList&) override { }
    void endMasterPage() override { }
    void setStyle(const RVNGPropertyList&) override { }
    void startLayer(const RVNGPropertyList&) override { }
    void endLayer() override { }
    void startEmbeddedGraphics(const RVNGPropertyList&) override { }
    void endEmbeddedGraphics() override { }
    void openGroup(const RVNGPropertyList&) override { }
    void closeGroup() override { }
    void drawRectangle(const RVNGPropertyList&) override { }
    void drawEllipse(const RVNGPropertyList&) override { }
    void drawPolygon(const RVNGPropertyList&) override { }
    void drawPolyline(const RVNGPropertyList&) override { }
    void drawPath(const RVNGPropertyList&) override { }
    void drawGraphicObject(const RVNGPropertyList&) override { }
    void drawConnector(const RVNGPropertyList&) override { }
    void startTextObject(const RVNGPropertyList&) override { }
    void endTextObject() override { }
    void startTableObject(const RVNGPropertyList&) override { }
    void openTableRow(const RVNGPropertyList&) override { }
    void closeTableRow() override { }
    void openTableCell(const RVNGPropertyList&) override { }
    void closeTableCell() override { }
    void insertCoveredTableCell(const RVNGPropertyList&) override { }
    void endTableObject() override { }
    void insertTab() override { }
    void insertSpace() override { }
    void insertText(const RVNGString&) override { }
    void insertLineBreak() override { }
    void insertField(const RVNGPropertyList&) override { }
    void openOrderedListLevel(const RVNGPropertyList&) override { }
    void openUnorderedListLevel(const RVNGPropertyList&) override { }
    void closeOrderedListLevel() override { }
    void closeUnorderedListLevel() override { }
    void openListElement(const RVNGPropertyList&) override { }
    void closeListElement() override { }
    void defineParagraphStyle(const RVNGPropertyList&) override { }
    void openParagraph(const RVNGPropertyList&) override { }
    void closeParagraph() override { }
    void defineCharacterStyle(const RVNGPropertyList&) override { }
    void openSpan(const RVNGPropertyList&) override { }
    void closeSpan() override { }
    void openLink(const RVNGPropertyList&) override { }
    void closeLink() override { }
};

// Walks the folder tree and keeps the regular files whose extension, lowercased first, is ".pub",
// so "X.PUB" counts as well; the list is sorted so that the per-file lines come out in the same
// order on every run.
std::vector<fs::path> publisher_files(const fs::path& root)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        auto ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && ext == ".pub")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Wall time of one call of `work`, in seconds, on the steady clock, which does not jump when the
// system clock is set.
template <typename F> double seconds(F&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    fs::path root;
    if (argc > 1)
        root = argv[1];
    else if (const char* env = std::getenv("FOLIOSCOPE_CORPUS"); env && *env)
        root = env;
    else
        root = fs::path(FOLIO_SOURCE_DIR).parent_path() / "shared" / "corpus";
    if (!fs::is_directory(root)) {
        std::fprintf(
            stderr, "bench_bridge: no corpus folder at %s (pass one or set FOLIOSCOPE_CORPUS)\n", root.c_str());
        return 1;
    }
    // Each file is parsed RUNS times each way and only the fastest run of each way is kept, which
    // drops the runs slowed by other processes or cold caches.
    constexpr int RUNS = 9;
    double bare_total = 0;
    double record_total = 0;
    std::size_t stream_bytes = 0;
    int files = 0;
    for (const auto& path : publisher_files(root)) {
        std::ifstream in(path, std::ios::binary);
        // The file is read once, outside the timed calls, so disk reads count toward neither way.
        const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        // Starting at a huge value means the first run's time always replaces it through std::min.
        double bare = 1e9;
        double record = 1e9;
        // After the loop these hold what the last recording run left, and the file's line prints
        // them.
        std::string stream;
        int code = 0;
        // The two ways take turns within each run, so slow drift in the machine's speed during the
        // benchmark touches both alike.
        for (int run = 0; run < RUNS; ++run) {
            // A fresh painter for each run, so no run starts from state left by an earlier one.
            NullPainter painter;
            bare = std::min(
                bare, seconds([&] { folio::bridge::parse_publication(bytes.data(), bytes.size(), painter); }));
            record = std::min(
                record, seconds([&] { code = folio::bridge::record_events(bytes.data(), bytes.size(), stream); }));
        }
        // The totals add up the per-file minima, so the final ratio leans toward the large files:
        // bare 2 ms and 8 ms against recording 3 ms and 9 ms gives 12 / 10 = 1.2, under the 1.25
        // target, even though the small file alone is at 1.5.
        bare_total += bare;
        record_total += record;
        stream_bytes += stream.size();
        ++files;
        // The per-file ratio is record / bare: 4 ms bare and 5 ms recording prints 1.25x.
        std::printf("%8.3f ms bare %8.3f ms record %5.2fx code %d %9zu bytes  %s\n", bare * 1e3, record * 1e3,
            record / bare, code, stream.size(), path.filename().c_str());
    }
    std::printf("%d files: bare parse %.1f ms, recording %.1f ms, ratio %.3f (target at most 1.25), %zu stream bytes\n",
        files, bare_total * 1e3, record_total * 1e3, record_total / bare_total, stream_bytes);
    return 0;
}
