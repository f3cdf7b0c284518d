/*
 * Tests checking, decoding and encoding of Base64, both in one go and in pieces. GLib's encoder
 * produces the longer texts, so the decoder is not judged by the project's own encoder. Error
 * messages are compared in full, with positions counted in bytes from zero.
 */
#include "base/base64.h"

#include <glib.h>
#include <gmock/gmock.h>

#include <optional>
#include <string>

using namespace zrt;

namespace {

std::string encode(const std::string& bytes) {
    // GLib allocates the result, which has to be copied before `g_free`. The size is passed
    // because the bytes may include zeros.
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(text);
    g_free(text);
    return out;
}

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    // Gives the same bytes on each run, spread over the byte range: index 0 gives 0 and index 1
    // gives 187.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    return bytes;
}

}  // namespace

TEST(Base64, DecodesTheStandardAlphabetWithItsFillAndNothingElse) {
    // The length is checked before the characters, so `aGk=` plus a newline reports its five bytes
    // and not position 4. In `aG=k` the fill itself is acceptable at 2, and the fault is the
    // letter after it at 3.
    const struct { const char* text; std::optional<std::string> bytes; const char* fault; } cases[] = {
        {"", "", nullptr},
        {"aGk=", "hi", nullptr},
        {"aGVsbG8=", "hello", nullptr},
        {"aGVsbA==", "hell", nullptr},
        {"+/8=", "\xfb\xff", nullptr},
        {"aGk", std::nullopt, "Base64 inválido: o tamanho não é múltiplo de 4"},
        {"a=Gk", std::nullopt, "Base64 inválido: caractere inesperado na posição 1"},
        {"aG=k", std::nullopt, "Base64 inválido: caractere inesperado na posição 3"},
        {"aGk=aGk=", std::nullopt, "Base64 inválido: caractere inesperado na posição 3"},
        {"aG k", std::nullopt, "Base64 inválido: caractere inesperado na posição 2"},
        {"aGk-", std::nullopt, "Base64 inválido: caractere inesperado na posição 3"},
        {"====", std::nullopt, "Base64 inválido: caractere inesperado na posição 0"},
        {"aGk=\n", std::nullopt, "Base64 inválido: o tamanho não é múltiplo de 4"},
        {"aGVsbG8gbXVuZG\xc3\xa9=", std::nullopt, "Base64 inválido: o tamanho não é múltiplo de 4"},
        {"aGVsbG8gbXVuZG\xc3\xa9", std::nullopt, "Base64 inválido: caractere inesperado na posição 14"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = decode_base64(c.text);
        auto size = check_base64(c.text);
        ASSERT_EQ(decoded.ok(), c.bytes.has_value());
        ASSERT_EQ(size.ok(), c.bytes.has_value());
        if (c.bytes) {
            EXPECT_EQ(*decoded, *c.bytes);
            EXPECT_EQ(*size, c.bytes->size());
        } else {
            EXPECT_EQ(decoded.error(), c.fault);
            EXPECT_EQ(size.error(), c.fault);
        }
    }
}

TEST(Base64, FindsAFaultFarInsideALongText) {
    std::string text = encode(pattern(30000));
    // 30000 bytes encode to 40000 characters, so the last position is 39995. 4095 and 4096 lie on
    // either side of a 4096 boundary.
    for (size_t at : {size_t{0}, size_t{4095}, size_t{4096}, size_t{20001}, text.size() - 5}) {
        SCOPED_TRACE(at);
        std::string broken = text;
        broken[at] = '.';
        EXPECT_EQ(check_base64(broken).error(), "Base64 inválido: caractere inesperado na posição " + std::to_string(at));
    }
}

TEST(Base64, DecodesInPiecesWhateverTheSizeAndThePieceSize) {
    // The sizes cover all three remainders modulo 3, and so each amount of fill.
    for (size_t size : {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 4096, 4097}) {
        std::string bytes = pattern(size);
        std::string text = encode(bytes);
        EXPECT_EQ(decode_base64(text).value(), bytes) << size;
        for (size_t chunk : {1, 3, 4, 6, 7, 1024}) {
            SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(chunk));
            std::string out;
            size_t largest = 0;
            auto done = decode_base64_chunks(text, chunk, [&](std::string_view piece) {
                out.append(piece);
                largest = std::max(largest, piece.size());
                return success();
            });
            ASSERT_TRUE(done.ok());
            EXPECT_EQ(out, bytes);
            // Pieces hold whole groups of three bytes: a size of 7 allows 6, 1024 allows 1023, and
            // 1 is raised to 3.
            EXPECT_LE(largest, std::max<size_t>(3, chunk / 3 * 3));
        }
    }
}

TEST(Base64, StopsAtTheFirstFailureOfWhatTakesThePieces) {
    std::string text = encode(pattern(30));
    int pieces = 0;
    // Thirty bytes in pieces of at most 6 need at least five calls, so a count of 2 shows that
    // decoding stopped at the failure.
    auto done = decode_base64_chunks(text, 6, [&](std::string_view) -> Result<void> {
        if (++pieces == 2) return fail("disco cheio");
        return success();
    });
    EXPECT_EQ(done.error(), "disco cheio");
    EXPECT_EQ(pieces, 2);
}

TEST(Base64, EncodesWithTheStandardAlphabetAndPadding) {
    // The last input needs an explicit length, since its zero byte would otherwise end the string
    // early.
    const struct { std::string in; const char* out; } cases[] = {
        {"abc", "YWJj"}, {"a", "YQ=="}, {"ab", "YWI="}, {"", ""}, {std::string("\xfb\xff\x00", 3), "+/8A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(base64_encode(c.in), c.out);
    }
}
