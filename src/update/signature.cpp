/*
 * Checks minisign-style Ed25519 signatures with libsodium. parse_public_key decodes the key's
 * base64 line into an id and a 32-byte key. verify_signature decodes the four lines of a signature
 * file and matches the key id. It then verifies the signature over the message or its BLAKE2b
 * hash, and finally the global signature that binds the trusted comment. libsodium is initialised
 * on the first verification.
 */
#include "update/signature.hpp"

#include "core/base64.hpp"

#include <cstring>
#include <mutex>
#include <optional>
#include <sodium.h>
#include <span>
#include <string>
#include <vector>

namespace folio::update {

namespace {

    constexpr std::size_t SIGNATURE_BYTES = crypto_sign_BYTES; // 64
    static_assert(crypto_sign_PUBLICKEYBYTES == 32);

    bool sodium_ready()
    {
        // A function-local static runs sodium_init once, even with concurrent callers. It returns
        // 0, or 1 when already initialised, on success and -1 on failure.
        static const bool ready = ::sodium_init() >= 0;
        return ready;
    }

    std::vector<std::string_view> lines_of(std::string_view text)
    {
        std::vector<std::string_view> lines;
        while (!text.empty()) {
            auto end = text.find('\n');
            std::string_view line = text.substr(0, end);
            // A trailing carriage return is dropped, so files with CRLF line endings decode the
            // same.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines.push_back(line);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        }
        return lines;
    }

    bool verify(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message, const PublicKey& key)
    {
        return ::crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
    }

} // namespace

Result<PublicKey> parse_public_key(std::string_view text)
{
    std::string_view encoded;
    // The last non-empty line that is not the untrusted comment wins, so a bare key line and a
    // whole .pub file both work.
    for (std::string_view line : lines_of(text))
        if (!line.empty() && !line.starts_with("untrusted comment:"))
            encoded = line;
    auto bytes = decode_base64(encoded);
    // 42 bytes: the algorithm "Ed", an 8-byte key id and the 32-byte Ed25519 key, copied out at
    // offsets 2 and 10 below.
    if (!bytes || bytes->size() != 2 + 8 + 32 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return fail(std::string("not an Ed25519 public key in minisign's format"));
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

Result<void> verify_signature(std::string_view message, std::string_view minisig, const PublicKey& key)
{
    if (!sodium_ready())
        return fail(std::string("the signature library cannot start"));
    // untrusted comment, signature, trusted comment, global signature.
    std::vector<std::string_view> lines = lines_of(minisig);
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:"))
        return fail(std::string("not a signature file"));
    auto signature = decode_base64(lines[1]);
    constexpr std::string_view TRUSTED = "trusted comment: ";
    // The signature line must decode to 74 bytes: two algorithm bytes, the 8-byte key id and the
    // 64-byte signature.
    if (!signature || signature->size() != 2 + 8 + SIGNATURE_BYTES || !lines[2].starts_with(TRUSTED))
        return fail(std::string("not a signature file"));
    // "ED" marks a signature over the message's hash, "Ed" one over the message itself.
    bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
    bool plain = (*signature)[0] == 'E' && (*signature)[1] == 'd';
    if (!prehashed && !plain)
        return fail(std::string("the signature is not Ed25519"));
    if (std::memcmp(signature->data() + 2, key.key_id.data(), 8) != 0)
        return fail(std::string("the package was signed with another key"));
    std::span<const std::uint8_t> signature_bytes(signature->data() + 10, SIGNATURE_BYTES);

    std::vector<std::uint8_t> signed_bytes;
    if (prehashed) {
        // crypto_generichash with its largest output, 64 bytes, and no key is BLAKE2b-512.
        signed_bytes.resize(crypto_generichash_BYTES_MAX);
        ::crypto_generichash(signed_bytes.data(), signed_bytes.size(),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), nullptr, 0);
    } else {
        signed_bytes.assign(message.begin(), message.end());
    }
    if (!verify(signature_bytes, signed_bytes, key))
        return fail(std::string("the signature does not match the package"));

    // The trusted comment is signed together with the signature, so it cannot be swapped either.
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != SIGNATURE_BYTES)
        return fail(std::string("not a signature file"));
    std::string_view comment = lines[2].substr(TRUSTED.size());
    // The global signature covers the 64 signature bytes followed by the trusted comment's text
    // without its "trusted comment: " prefix.
    std::vector<std::uint8_t> global_message(signature_bytes.begin(), signature_bytes.end());
    global_message.insert(global_message.end(), comment.begin(), comment.end());
    if (!verify(*global, global_message, key))
        return fail(std::string("the signature's trusted comment does not match"));
    return {};
}

} // namespace folio::update
