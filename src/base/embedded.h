#pragma once

#include <string_view>

// A file put into the executable by the build's zrt_embed_file(<target> <symbol> <file>):
// ZRT_EMBEDDED_FILE(symbol) declares the pair of symbols around its bytes and the function
// symbol_text() that answers them (the NUL the build adds after them is not part of the view).
#define ZRT_EMBEDDED_FILE(symbol)                                                        \
    extern "C" const char symbol##_begin[];                                              \
    extern "C" const char symbol##_end[];                                                \
    inline std::string_view symbol##_text() {                                            \
        return {symbol##_begin, static_cast<size_t>(symbol##_end - symbol##_begin)};     \
    }
