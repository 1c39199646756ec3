/*
 * Checks a detached signature file against a public key and a file hash, using libsodium. A caller
 * feeds the file to FileHasher piece by piece, parses the key with read_public_key, then passes
 * both results to check_signature. Both parsers split their text with lines_of and decode it with
 * from_base64, and bad input comes back as a SignatureError. The trusted comment is returned only
 * after two signatures have matched.
 */
#include "desktop/infra/signatures/minisign.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace vozira_kelvo::infra::signatures {

namespace {

using vozira_shared::Result;

constexpr std::string_view trusted_prefix = "trusted comment: ";

// sodium_init returns 1 when the library is already running, so each entry point may call this
// again; only a negative result aborts.
void start_sodium() {
    if (sodium_init() < 0) std::abort();  // no random source: libsodium cannot run at all
}

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
    // Decoded bytes never outnumber their base64 characters, so this buffer is large enough; it is
    // cut to the real length below.
    std::vector<unsigned char> bytes(text.size());
    std::size_t length = 0;
    // With no characters to ignore and no end pointer, one stray character anywhere, even a
    // trailing space, makes the decoding fail.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// The lines of a file, without line ends ("\n" or "\r\n"); a last empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and
    // "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

FileHasher::FileHasher() {
    start_sodium();
    // The output length is part of BLAKE2b's setup, so it must equal the 64 bytes that finish asks
    // for.
    crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void FileHasher::update(std::string_view piece) {
    crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

FileHash FileHasher::finish() {
    FileHash hash{};
    crypto_generichash_final(&state_, hash.data(), hash.size());
    return hash;
}

Result<MinisignKey, SignatureError> read_public_key(std::string_view text) {
    start_sodium();
    const auto lines = lines_of(text);
    if (lines.empty()) return SignatureError{"no update public key"};
    const auto bytes = from_base64(lines.back());
    // 2 bytes of algorithm mark, 8 of key id and 32 of key make 42.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return SignatureError{"the update public key is malformed"};
    MinisignKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.public_key.begin());
    return key;
}

Result<std::string, SignatureError> check_signature(const MinisignKey& key, std::string_view signature_file,
                                                    const FileHash& file_hash) {
    start_sodium();
    const auto lines = lines_of(signature_file);
    if (lines.size() != 4 || !lines[2].starts_with(trusted_prefix)) return SignatureError{"the signature file is malformed"};
    const auto signature = from_base64(lines[1]);
    const auto global = from_base64(lines[3]);
    // 2 bytes of mark, 8 of key id and a 64-byte signature make 74.
    if (!signature || signature->size() != 74 || !global || global->size() != crypto_sign_BYTES)
        return SignatureError{"the signature file is malformed"};
    if ((*signature)[0] != 'E' || (*signature)[1] != 'D')
        return SignatureError{"the signature is not of the hashed kind"};
    if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2))
        return SignatureError{"the signature was made with another key"};
    const unsigned char* signed_hash = signature->data() + 10;
    if (crypto_sign_verify_detached(signed_hash, file_hash.data(), file_hash.size(), key.public_key.data()) != 0)
        return SignatureError{"the signature does not match the file"};
    const auto comment = lines[2].substr(trusted_prefix.size());
    // The second signature covers the first signature's 64 bytes followed by the comment without
    // its prefix, which ties the comment to this one file.
    std::vector<unsigned char> vouched(signed_hash, signed_hash + crypto_sign_BYTES);
    vouched.insert(vouched.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), vouched.data(), vouched.size(), key.public_key.data()) != 0)
        return SignatureError{"the trusted comment does not match its signature"};
    return std::string(comment);
}

}  // namespace vozira_kelvo::infra::signatures
