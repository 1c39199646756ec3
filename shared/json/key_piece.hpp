#pragma once

#include <cstddef>
#include <string_view>

namespace vozira_shared::json {

// A record key as our writer puts it after the member before it, made once at compile
// time: the comma, the key as a JSON string and a colon; for text escaped inside a string
// literal (literal_escape.hpp), its quotes escaped. Only plain names (printable ASCII but
// the quote and the backslash) are keys, so nothing else in them needs escaping. The
// writer copies it whole; the reader compares the text against it a word at a time, so
// the buffer stays zero-padded well past the key.
struct KeyPiece {
    char bytes[64]{};
    std::size_t size = 0;
};

constexpr bool plain_key(std::string_view key) {
    for (char c : key)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    return key.size() + 6 <= sizeof KeyPiece::bytes;
}

constexpr KeyPiece key_piece(char before, std::string_view key, bool escaped = false) {
    KeyPiece piece;
    auto quote = [&] {
        if (escaped) piece.bytes[piece.size++] = '\\';
        piece.bytes[piece.size++] = '"';
    };
    piece.bytes[piece.size++] = before;
    quote();
    for (char c : key) piece.bytes[piece.size++] = c;
    quote();
    piece.bytes[piece.size++] = ':';
    return piece;
}

}  // namespace vozira_shared::json
