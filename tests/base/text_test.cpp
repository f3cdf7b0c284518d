/*
 * Checks the text helpers on trimming, UTF-8, percent encoding and errno sentences, and the
 * functions that find the running program. Tables pair an input with its expected result, and many
 * inputs are spelled as raw bytes because the edge cases are ill-formed text.
 */
#include "base/self.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace zrt::testing {
namespace {

TEST(Text, TrimsTheGivenCharactersAtBothEndsOnly) {
    EXPECT_EQ(trim(" \t a b \r\n\v\f"), "a b");
    EXPECT_EQ(trim(" \t\n"), "");
    // The newline is not in the given set, so it shields the spaces behind it from trimming.
    EXPECT_EQ(trim("\n x \n", " \t"), "\n x \n");
    EXPECT_EQ(trim("  x\n", " \t"), "x\n");
}

TEST(Text, TrimsUnicodeWhiteSpaceAndCountsCharacters) {
    const struct {
        const char* text;
        const char* trimmed;
        size_t characters;
    } cases[] = {
        {"  ana@x.com\n", "ana@x.com", 9},
        {"\u00a0\u3000olá\u2028", "olá", 3},
        {"\t \r\n", "", 0},
        {"a b", "a b", 3},
        {"ééééééééé", "ééééééééé", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trim_white_space(c.text), c.trimmed);
        // Characters are counted, not bytes: nine "é" take 18 bytes and count as 9.
        EXPECT_EQ(count_characters(trim_white_space(c.text)), c.characters);
    }
}

TEST(Text, ValidUtf8IsWhatGLibAcceptsWithNulBytesAllowed) {
    // Texts with a NUL inside are built with an explicit length, since a plain literal would end
    // at the NUL.
    const struct { const char* what; std::string text; bool valid; } cases[] = {
        {"ascii", "abc", true},
        {"two-byte", "ação", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"nul inside", std::string("a\0b", 3), true},
        {"lone continuation", "\x80", false},
        {"overlong", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short", "\xE3\x81", false},
        {"bad after nul", std::string("a\0\xFF", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    }
}

TEST(Text, LossyUtf8ReplacesEachIllFormedSequenceOnce) {
    EXPECT_EQ(lossy_utf8("ok é"), "ok é");
    // The literal is split because "\xffb" would be read as one longer hex escape.
    EXPECT_EQ(lossy_utf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
    // A sequence cut short is one replacement, not one per byte.
    EXPECT_EQ(lossy_utf8("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");
    EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") << "a surrogate is three bad bytes";
}

TEST(Text, PercentEncodingKeepsOnlyTheUnreservedBytesAndDecodesBack) {
    // The second argument lists what stays besides letters and digits. The tilde is not in it and
    // becomes %7E.
    EXPECT_EQ(percent_encode("a b/ç-_.~", "-_."), "a%20b%2F%C3%A7-_.%7E");
    EXPECT_EQ(percent_encode("/tmp/x y", "/"), "/tmp/x%20y");
    EXPECT_EQ(percent_decode("a%20b%2f%C3%A7"), "a b/ç");
    // These are a cut escape, digits that are not hexadecimal and an encoded NUL, which is refused
    // although its form is right.
    for (const char* broken : {"%", "%2", "%zz", "a%00b"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(percent_decode(broken));
    }
}

TEST(Text, ErrnoTextIsTheSystemsSentence) { EXPECT_EQ(errno_text(ENOENT), "No such file or directory"); }

TEST(Self, FindsThisTestProgramAndItsArguments) {
    auto exe = own_executable_path();
    ASSERT_TRUE(exe) << exe.error();
    // Ties the test to the program's file name: renaming the binary breaks it.
    EXPECT_EQ(exe->filename(), "base_tests");
    auto args = own_command_line();
    ASSERT_FALSE(args.empty());
    EXPECT_TRUE(args[0].ends_with("base_tests"));
}

}  // namespace
}  // namespace zrt::testing
