#pragma once

#include <cstddef>
#include <string_view>

namespace vozira_shared::json {

// A record key as our writer puts it after the member before it, made once at compile
// time: the comma, the key as a JSON string and a colon. Only plain names are keys, so
// nothing in them needs escaping. The writer copies it whole; the reader compares the
// text against it a word at a time, so the buffer stays zero-padded well past the key.
struct KeyPiece {
    char bytes[64]{};
    std::size_t size = 0;
};

constexpr bool plain_key(std::string_view key) {
    for (char c : key)
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return false;
    return key.size() + 4 <= sizeof KeyPiece::bytes;
}

constexpr KeyPiece key_piece(char before, std::string_view key) {
    KeyPiece piece;
    piece.bytes[piece.size++] = before;
    piece.bytes[piece.size++] = '"';
    for (char c : key) piece.bytes[piece.size++] = c;
    piece.bytes[piece.size++] = '"';
    piece.bytes[piece.size++] = ':';
    return piece;
}

}  // namespace vozira_shared::json
