#pragma once
// Detached signatures in minisign's format (Ed25519 over the BLAKE2b-512 hash of the file,
// with a trusted comment signed too), checked with libsodium. Only the hashed form is
// accepted, so a file is checked from the hash taken while it streamed to disk; the legacy
// form, which signs the whole file, is refused.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <sodium.h>

#include "shared/utils/result.hpp"

namespace vozira_kelvo::infra::signatures {

// Why a key or a signature was refused.
struct SignatureError {
    std::string reason;
};

struct MinisignKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> public_key{};
};

using FileHash = std::array<unsigned char, 64>;

// The hash minisign signs, taken piece by piece.
class FileHasher {
public:
    FileHasher();
    void update(std::string_view piece);
    FileHash finish();

private:
    crypto_generichash_state state_{};
};

// A public key: its base64 line, or the whole key file (comment line, then that line).
vozira_shared::Result<MinisignKey, SignatureError> read_public_key(std::string_view text);

// What a signature file vouches for: the trusted comment, once the signature matched.
vozira_shared::Result<std::string, SignatureError> check_signature(const MinisignKey& key, std::string_view signature_file,
                                                                   const FileHash& file_hash);

}  // namespace vozira_kelvo::infra::signatures
