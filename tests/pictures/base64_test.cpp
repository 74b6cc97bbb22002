/*
 * Checks the base64 codec in both directions. Decoding is tested against a table of texts and the
 * bytes each should give, or no result where the text must be refused. Encoding is checked for
 * padding, for the absence of line breaks, and for a round trip through decoding.
 */
#include "pictures/base64.hpp"

#include <gtest/gtest.h>

using folio::pictures::decode_base64;
using folio::pictures::encode_base64;

TEST(Base64, DecodesOnlyStrictPaddedText)
{
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    // A case with no bytes must be refused. The "+/+/" case covers the two symbols beyond letters
    // and digits, and the later pairs reuse a valid final quantum after a bad first one.
    const Case cases[] = {
        { "", std::string {} }, { "TWFu", std::string("Man") }, { "TWE=", std::string("Ma") },
        { "TQ==", std::string("M") }, { "+/+/", std::string("\xfb\xff\xbf", 3) },
        { "TWE", std::nullopt }, // a missing pad cannot be guessed
        { "TQ=", std::nullopt }, { "TQ", std::nullopt }, { "T===", std::nullopt },
        { "TQ==TWFu", std::nullopt }, // padding in the middle
        { "TW=u", std::nullopt }, { "TW Fu", std::nullopt }, // white space inside
        { "TWF\n", std::nullopt }, { "TR==", std::nullopt }, // leftover bits
        { "TWF=", std::nullopt }, { "TWF-", std::nullopt }, // URL-safe alphabet is not standard
        { "TWFuTWE=", std::string("ManMa") }, { "TW-uTWE=", std::nullopt }, { "TW\x80uTWE=", std::nullopt },
        { "TWE=TWFu", std::nullopt }, // quanta before the last are checked as strictly
    };
    for (const auto& c : cases) {
        auto decoded = decode_base64(c.text);
        // Refused cases only check that nothing came back, so they skip the byte comparison.
        if (!c.bytes) {
            EXPECT_FALSE(decoded) << c.text;
            continue;
        }
        ASSERT_TRUE(decoded) << c.text;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes) << c.text;
    }
}

TEST(Base64, EncodesWithPaddingAndNoLineBreaks)
{
    std::vector<std::uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 7);
    const std::string text = encode_base64(bytes);
    // 1000 bytes make 333 full groups of three and one leftover byte, so 334 quanta of 4
    // characters give 1336. The single leftover byte is why the text ends in two pad signs.
    EXPECT_EQ(text.size(), 1336u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "==");
    EXPECT_EQ(decode_base64(text), bytes);
    const std::uint8_t man[] = { 'M', 'a' };
    EXPECT_EQ(encode_base64(man), "TWE=");
    EXPECT_EQ(encode_base64(std::span<const std::uint8_t> {}), "");
}
