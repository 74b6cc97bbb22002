#pragma once

#include "core/result.hpp"

#include <array>
#include <cstdint>
#include <string_view>

// Ed25519 signatures in minisign's format, so that a maintainer signs a package with `minisign -S`.
namespace folio::update {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> key {};
};

// Reads a minisign public key: the base64 line alone or the whole .pub file (its "untrusted comment:" line is
// skipped). Fails when it is not an Ed25519 key.
Result<PublicKey> parse_public_key(std::string_view text);

// Checks a minisign signature file (.minisig) over `message` with `key`: the key id must match, the signature must
// verify (over the message, or over its BLAKE2b-512 hash for the prehashed form minisign makes by default), and so
// must the global signature over the signature and its trusted comment. Fails with the reason.
Result<void> verify_signature(std::string_view message, std::string_view minisig, const PublicKey& key);

} // namespace folio::update
