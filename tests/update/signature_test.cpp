/*
 * Checks verify_signature and parse_public_key against signature files that the minisign tool
 * makes with the test key pairs, in both its hashed and legacy forms. It also feeds in a set of
 * altered or foreign packages and signatures, each of which must be refused.
 */
#include "test_keys.hpp"
#include "update/signature.hpp"

#include <gtest/gtest.h>

using namespace folio::update;
using folio::test::minisign;

namespace {

// Reads and parses name.pub. A parse failure is recorded as a test failure, and a default
// PublicKey is returned so the test runs on and its checks then fail.
PublicKey key(const std::string& name)
{
    auto parsed = parse_public_key(folio::test::read_file(folio::test::key_folder() / (name + ".pub")));
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed.value_or(PublicKey {});
}

} // namespace

TEST(Signature, AcceptsWhatMinisignSignedWithTheTrustedKey)
{
    // 13 bytes, one zero byte and 11 more make 25, so the check must cover bytes past an embedded
    // zero.
    const std::string package = std::string("package bytes\0with a zero", 25);
    EXPECT_TRUE(verify_signature(package, minisign(package, "trusted"), key("trusted")));
    EXPECT_TRUE(verify_signature(package, minisign(package, "trusted", true), key("trusted")));
    // The key as the build setting holds it: the base64 line alone.
    std::string pub = folio::test::read_file(folio::test::key_folder() / "trusted.pub");
    EXPECT_TRUE(parse_public_key(pub.substr(pub.find('\n') + 1)));
}

TEST(Signature, RefusesEveryOtherPackageOrSignature)
{
    const std::string package = "package bytes";
    const std::string good = minisign(package, "trusted");
    std::string other_comment = good;
    // Both texts are 15 characters long, so only the signed trusted comment differs while the file
    // keeps its shape.
    other_comment.replace(other_comment.find("folioscope test"), 15, "folioscope 9.99");
    struct Case {
        const char* name;
        std::string package;
        std::string signature;
    };
    const Case cases[] = {
        { "another key", package, minisign(package, "other") },
        { "changed package", "package bytez", good },
        { "cut short", package.substr(0, 7), good },
        { "trusted comment changed", package, other_comment },
        { "empty signature", package, "" },
        { "garbage", package, "untrusted comment: x\nnot base64\ntrusted comment: y\nzz\n" },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(verify_signature(c.package, c.signature, key("trusted"))) << c.name;
    EXPECT_FALSE(parse_public_key("untrusted comment: x\nRWQ=\n"));
}
