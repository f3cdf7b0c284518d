/*
 * Reads minisign public keys and signatures from text and checks a signature against one key with
 * libsodium. Both parsers unwrap the text, pick lines by position and cut the decoded bytes at
 * fixed offsets once their exact length is confirmed. `verify` takes the two results and checks
 * the key id, then the data, then the trusted comment. Parsing proves nothing: a signature's
 * fields, its comment included, may be relied on only after `verify` succeeds.
 */
#include "platform/minisign.h"

#include "base/base64.h"
#include "base/text.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace zrt::platform::minisign {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
// Ends in a space, unlike the prefix above, so that what follows it is exactly the signed comment.
constexpr std::string_view trusted_prefix = "trusted comment: ";

bool sodium_ready() {
    // The static makes initialisation run once even with several threads. `sodium_init` returns 1
    // when the library was already set up, hence the test for not negative.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Standard Base64 with line breaks and blanks ignored; none when the text is not Base64.
std::optional<std::string> decode_wrapped_base64(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
    auto bytes = decode_base64(compact);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The views point into `text`, which must outlive them. Blank lines are kept because callers go by
// position, but a final line break adds none: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The file itself when it starts with its comment line, else its Base64 wrapping decoded.
std::optional<std::string> unwrap(std::string_view text) {
    text = trim(text);
    if (text.starts_with(untrusted_prefix)) return std::string(text);
    auto decoded = decode_wrapped_base64(text);
    // The decoded text must begin with the comment line as well; other valid Base64, such as a
    // bare key line, gives none.
    if (decoded && trim(*decoded).starts_with(untrusted_prefix)) return std::string(trim(*decoded));
    return std::nullopt;
}

// Reads exactly N bytes without checking, so callers confirm the length of the source first.
template <size_t N>
void copy_bytes(std::array<unsigned char, N>& to, std::string_view from) {
    std::copy_n(reinterpret_cast<const unsigned char*>(from.data()), N, to.begin());
}

Result<PublicKey> decode_key_line(std::string_view line) {
    auto bytes = decode_wrapped_base64(trim(line));
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which is where the
    // offsets below come from.
    if (!bytes || bytes->size() != 42) return fail("a linha da chave pública não é uma chave minisign");
    if (bytes->substr(0, 2) != "Ed") return fail("algoritmo de chave pública não suportado");
    PublicKey key;
    copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

}  // namespace

std::string key_id_text(const std::array<unsigned char, 8>& key_id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // The id is stored lowest byte first, so it is read backwards: EF CD followed by six zero
    // bytes gives "CDEF". An id of all zeros would lose every digit and is written "0".
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
        out += digits[*it >> 4];
        out += digits[*it & 15];
    }
    // Written the way the signing tool names keys: hexadecimal without leading zeros.
    auto first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

Result<PublicKey> parse_public_key(std::string_view text) {
    if (!sodium_ready()) return fail("não foi possível iniciar a libsodium");
    auto file = unwrap(text);
    if (!file) return decode_key_line(text);  // the bare key line
    // These views refer to `file`, so it has to stay alive while they are used.
    auto lines = lines_of(*file);
    if (lines.size() < 2 || trim(lines[1]).empty()) return fail("a chave pública não tem a linha da chave");
    return decode_key_line(lines[1]);
}

Result<Signature> parse_signature(std::string_view text) {
    if (!sodium_ready()) return fail("não foi possível iniciar a libsodium");
    auto file = unwrap(text);
    if (!file) return fail("a assinatura não é uma assinatura minisign");
    auto lines = lines_of(*file);
    if (lines.size() < 4) return fail("a assinatura está incompleta");
    auto bytes = decode_wrapped_base64(trim(lines[1]));
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
    if (!bytes || bytes->size() != 74) return fail("a linha da assinatura está malformada");
    Signature sig;
    auto algorithm = bytes->substr(0, 2);
    // Only the case of the second letter separates the two forms, so this comparison must stay
    // exact.
    if (algorithm == "ED")
        sig.prehashed = true;
    else if (algorithm != "Ed")
        return fail("algoritmo de assinatura não suportado");
    copy_bytes(sig.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(sig.signature, std::string_view(*bytes).substr(10, 64));
    if (!lines[2].starts_with(trusted_prefix)) return fail("a assinatura não tem comentário confiável");
    // Kept without trimming, since the global signature covers these exact bytes and a lost
    // trailing blank would make it fail.
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    auto global = decode_wrapped_base64(trim(lines[3]));
    if (!global || global->size() != 64) return fail("a assinatura do comentário confiável está malformada");
    copy_bytes(sig.global_signature, *global);
    return sig;
}

Result<void> verify(const PublicKey& key, const Signature& sig, std::string_view data) {
    if (!sodium_ready()) return fail("não foi possível iniciar a libsodium");
    // Compared first so that a signature by another key is reported as such, not as damaged data.
    if (sig.key_id != key.key_id)
        return fail("a assinatura foi feita com a chave " + key_id_text(sig.key_id) + ", não com a chave confiável " +
                    key_id_text(key.key_id));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    int bad;
    if (sig.prehashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        // The full 64-byte digest without a key is what the signer signed; another length would
        // give a different digest and no match.
        crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
        bad = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
    } else {
        bad = crypto_sign_verify_detached(sig.signature.data(), bytes, data.size(), key.key.data());
    }
    // libsodium returns zero for a valid signature, so any other value is a failure.
    if (bad) return fail("a assinatura não confere");

    // The message is the 64 raw signature bytes followed by the comment without its prefix. This
    // ties the comment to this signature, so one taken from another file does not pass.
    std::string global_message(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    global_message += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(global_message.data()),
                                    global_message.size(), key.key.data()))
        return fail("a assinatura do comentário confiável não confere");
    return success();
}

}  // namespace zrt::platform::minisign
