// The length limit of the parser's input, checked without 2 GiB of real memory: the input is an address range
// that is reserved but never backed, and the parser's stream is replaced where the real one would copy it.
#include "bridge/bridge.h"
#include "parse.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>

namespace {

using namespace folio::bridge;

constexpr std::uint64_t LONGEST = 2147483647;

// An address range of `size` bytes that no one may read: any access faults, so a test that passes has shown that
// nothing looked at the bytes.
class ForbiddenBytes {
public:
    explicit ForbiddenBytes(std::size_t size, int protection = PROT_NONE)
        : m_size(size)
        , m_data(mmap(nullptr, size, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
    {
    }
    ~ForbiddenBytes()
    {
        if (m_data != MAP_FAILED)
            munmap(m_data, m_size);
    }
    bool ok() const { return m_data != MAP_FAILED; }
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(m_data); }

private:
    std::size_t m_size;
    void* m_data;
};

// A stream that notes that the parser asked it anything; it has no content and no sub-streams.
class WatchedStream final : public librevenge::RVNGInputStream {
public:
    explicit WatchedStream(bool& asked)
        : m_asked(asked)
    {
    }
    bool isStructured() override { return note(false); }
    unsigned subStreamCount() override { return note(0u); }
    const char* subStreamName(unsigned) override { return note(nullptr); }
    bool existsSubStream(const char*) override { return note(false); }
    librevenge::RVNGInputStream* getSubStreamByName(const char*) override { return note(nullptr); }
    librevenge::RVNGInputStream* getSubStreamById(unsigned) override { return note(nullptr); }
    const unsigned char* read(unsigned long, unsigned long& bytes_read) override
    {
        bytes_read = 0;
        return note(nullptr);
    }
    int seek(long, librevenge::RVNG_SEEK_TYPE) override { return note(-1); }
    long tell() override { return note(0L); }
    bool isEnd() override { return note(true); }

private:
    template <typename T> T note(T value)
    {
        m_asked = true;
        return value;
    }
    bool& m_asked;
};

TEST(InputLength, LongestLengthReachesTheParserAndOneMoreDoesNot)
{
    ForbiddenBytes bytes(LONGEST + 1);
    ASSERT_TRUE(bytes.ok());
    struct Case {
        std::uint64_t length;
        std::int64_t stream_length; // -1: no stream may be built
    };
    for (const Case& c :
        { Case { LONGEST, static_cast<std::int64_t>(LONGEST) }, Case { 1, 1 }, Case { LONGEST + 1, -1 }, Case { 0, -1 },
            Case { UINT64_MAX, -1 }, Case { (std::uint64_t(1) << 32) + 5, -1 } }) {
        std::int64_t built = -1;
        bool asked = false;
        ParseOptions options;
        options.make_stream = [&](const unsigned char*, unsigned length) {
            built = length;
            return std::make_unique<WatchedStream>(asked);
        };
        std::string out = "stale";
        EXPECT_EQ(record_events(bytes.data(), c.length, out, options), BRIDGE_UNSUPPORTED) << c.length;
        EXPECT_EQ(built, c.stream_length) << c.length;
        EXPECT_EQ(asked, c.stream_length >= 0) << c.length;
        EXPECT_TRUE(out.empty());
    }
}

TEST(InputLength, FlatFunctionRefusesTwoGibibytesWithoutReadingThem)
{
    ForbiddenBytes bytes(LONGEST + 1);
    ASSERT_TRUE(bytes.ok());
    EventBuffer* out = nullptr;
    EXPECT_EQ(bridge_record_events(bytes.data(), LONGEST + 1, &out), BRIDGE_UNSUPPORTED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(bridge_record_events(bytes.data(), UINT64_MAX, &out), BRIDGE_UNSUPPORTED);
    EXPECT_EQ(out, nullptr);
}

TEST(InputLength, ExceptionsWhileBuildingTheStreamAreFailures)
{
    const std::uint8_t bytes[] = { 1, 2, 3 };
    std::string out;
    ParseOptions options;
    options.make_stream = [](const unsigned char*, unsigned) -> std::unique_ptr<librevenge::RVNGInputStream> {
        throw std::bad_alloc();
    };
    EXPECT_EQ(record_events(bytes, sizeof bytes, out, options), BRIDGE_FAILED);
    options.make_stream = [](const unsigned char*, unsigned) -> std::unique_ptr<librevenge::RVNGInputStream> {
        throw 42; // not even a std::exception
    };
    EXPECT_EQ(record_events(bytes, sizeof bytes, out, options), BRIDGE_FAILED);
    EXPECT_TRUE(out.empty());
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FOLIO_UNDER_SANITIZER 1
#else
#define FOLIO_UNDER_SANITIZER 0
#endif

std::uint64_t address_space_in_use()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

[[noreturn]] void record_with_capped_memory(const std::uint8_t* data, std::uint64_t length)
{
    rlimit cap {};
    cap.rlim_cur = address_space_in_use() + (256u << 20);
    cap.rlim_max = RLIM_INFINITY;
    setrlimit(RLIMIT_AS, &cap);
    EventBuffer* out = nullptr;
    const int32_t code = bridge_record_events(data, length, &out);
    std::_Exit(out == nullptr ? code : 100);
}

// The real in-memory stream copies its input, so the longest input needs 2 GiB more. In a child whose address
// space is capped, that copy runs out of memory: the flat function must turn that into a failure, which also shows
// that the length passed the limit.
TEST(InputLength, FlatFunctionTurnsMemoryExhaustionIntoFailure)
{
    if (FOLIO_UNDER_SANITIZER)
        GTEST_SKIP() << "sanitizers reserve address space of their own; a capped address space aborts them";
    ForbiddenBytes bytes(LONGEST, PROT_READ);
    ASSERT_TRUE(bytes.ok());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(record_with_capped_memory(bytes.data(), LONGEST), testing::ExitedWithCode(BRIDGE_FAILED), "");
}

} // namespace
