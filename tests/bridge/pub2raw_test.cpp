// The bridge against a real peer: Debian's pub2raw prints one line per drawing call through librevenge's raw
// generator. On every corpus file the event names of the stream must be the calls pub2raw prints, less the two the
// stream leaves out and with page-number fields in place of their placeholder text; a file pub2raw rejects as
// unsupported must be unsupported here too.
#include "bridge/bridge.h"
#include "parse.hpp"
#include "run_program.hpp"
#include "stream_check.hpp"
#include "support/corpus.hpp"
#include "test_files.hpp"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

using namespace folio::bridge;

using test::check_stream;
using test::corpus_name;
using test::find_program;
using test::ProgramRun;
using test::read_file_bytes;
using test::run_program;

// The callback names of pub2raw's output, less metadata and embedded fonts. A line is a call when it starts,
// after its indentation, with a callback name followed by "(", " (" or nothing; other lines continue a text that
// held a line feed.
std::vector<std::string> raw_call_names(const std::string& output)
{
    static const std::set<std::string> calls = { "startDocument", "endDocument", "setDocumentMetaData",
        "defineEmbeddedFont", "startPage", "endPage", "startMasterPage", "endMasterPage", "setStyle", "startLayer",
        "endLayer", "startEmbeddedGraphics", "endEmbeddedGraphics", "openGroup", "closeGroup", "drawRectangle",
        "drawEllipse", "drawPolygon", "drawPolyline", "drawPath", "drawGraphicObject", "drawConnector",
        "startTextObject", "endTextObject", "startTableObject", "openTableRow", "closeTableRow", "openTableCell",
        "closeTableCell", "insertCoveredTableCell", "endTableObject", "insertTab", "insertSpace", "insertText",
        "insertLineBreak", "insertField", "openOrderedListLevel", "openUnorderedListLevel", "closeOrderedListLevel",
        "closeUnorderedListLevel", "openListElement", "closeListElement", "defineParagraphStyle", "openParagraph",
        "closeParagraph", "defineCharacterStyle", "openSpan", "closeSpan", "openLink", "closeLink" };
    std::vector<std::string> names;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        auto end = start;
        while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end])))
            ++end;
        const std::string name = line.substr(start, end - start);
        const std::string rest = line.substr(end);
        if (!calls.count(name) || !(rest.empty() || rest[0] == '(' || rest.rfind(" (", 0) == 0))
            continue;
        if (name != "setDocumentMetaData" && name != "defineEmbeddedFont")
            names.push_back(name);
    }
    return names;
}

// The names with each run of insertText and insertField calls as one insertText: the bridge gives a page-number
// field where libmspub passes on its placeholder text, splitting that text around it.
std::vector<std::string> with_text_runs_joined(const std::vector<std::string>& names)
{
    std::vector<std::string> joined;
    for (const std::string& name : names) {
        const bool text = name == "insertText" || name == "insertField";
        if (text && !joined.empty() && joined.back() == "insertText")
            continue;
        joined.push_back(text ? "insertText" : name);
    }
    return joined;
}

TEST(Pub2raw, EventNamesMatchThePeerOnEveryCorpusFile)
{
    FOLIO_REQUIRE_CORPUS();
    const auto pub2raw = find_program("pub2raw");
    const auto timeout = find_program("timeout");
    if (!pub2raw || !timeout)
        GTEST_SKIP() << "pub2raw (Debian package libmspub-tools) or timeout not found";

    int matching = 0;
    int files = 0;
    int same_calls = 0;
    int unsupported = 0;
    int given_up = 0;
    int rescued = 0;
    for (const auto& path : folio::test::corpus_files()) {
        ++files;
        const auto name = corpus_name(path);
        const auto bytes = read_file_bytes(path);
        std::string stream;
        const auto code = record_events(bytes.data(), bytes.size(), stream);
        const ProgramRun raw = run_program({ *timeout, "20", *pub2raw, path.string() });

        if (raw.exit_code == 1 && raw.out.empty()) {
            EXPECT_EQ(code, BRIDGE_UNSUPPORTED) << name << ": pub2raw rejects it as unsupported";
            matching += code == BRIDGE_UNSUPPORTED;
            unsupported += code == BRIDGE_UNSUPPORTED;
            continue;
        }
        ASSERT_EQ(raw.exit_code, 0) << name << ": pub2raw failed";
        if (raw.out.empty()) {
            // libmspub gave up on the file. Offered every sub-stream, as pub2raw does, the bridge gives up too;
            // without the summary streams it may read the file.
            std::string with_summary;
            EXPECT_EQ(record_events(bytes.data(), bytes.size(), with_summary, { Substreams::All, {} }), BRIDGE_FAILED)
                << name;
            EXPECT_NE(code, BRIDGE_UNSUPPORTED) << name;
            if (code == BRIDGE_OK) {
                EXPECT_EQ(check_stream(stream).error, "") << name;
                ++rescued;
            }
            ++matching;
            ++given_up;
            continue;
        }
        ASSERT_EQ(code, BRIDGE_OK) << name;
        const auto checked = check_stream(stream);
        EXPECT_EQ(checked.error, "") << name;
        const auto expected = with_text_runs_joined(raw_call_names(raw.out));
        const auto names = with_text_runs_joined(checked.names);
        EXPECT_EQ(names, expected) << name;
        matching += names == expected;
        same_calls += names == expected;
    }
    std::printf("pub2raw: %d of %d corpus files match: %d with the same calls, %d unsupported by both, %d that "
                "pub2raw prints nothing for (%d of them read without the summary streams)\n",
        matching, files, same_calls, unsupported, given_up, rescued);
}

} // namespace
