#pragma once

#include "base/result.h"

#include <array>
#include <string>
#include <string_view>

namespace zrt::platform::minisign {

// A minisign public key: its 8-byte key id and its Ed25519 key.
struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// One minisign signature file.
struct Signature {
    bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest of the file
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};  // covers `signature` followed by the trusted comment
};

// Reads a public key given as the two-line key file, as that file in Base64, or as the bare key line.
// Fails with a description of what is wrong with the text.
Result<PublicKey> parse_public_key(std::string_view text);

// Reads a signature given as the four-line signature file or as that file in Base64.
// Fails with a description of what is wrong with the text.
Result<Signature> parse_signature(std::string_view text);

// Checks the key id, the signature of `data` and the trusted comment's signature.
// Fails with the first check that does not hold.
Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view data);

// A key id as minisign prints it (the little-endian number in upper-case hex).
std::string key_id_text(const std::array<unsigned char, 8>& key_id);

}  // namespace zrt::platform::minisign
