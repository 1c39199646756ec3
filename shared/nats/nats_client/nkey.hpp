#pragma once
// The bus's per-run user key: an Ed25519 key pair in NATS's own text form (a prefix byte
// naming the key's role, the key, a CRC-16 check, all in base32). The server knows only the
// public key; a client proves itself by signing the nonce of the server's greeting, so no
// secret ever crosses the wire or shows on the server's monitor.

#include <optional>
#include <string>
#include <string_view>

namespace vozira_shared::nats {

struct UserNkey {
    std::string public_key;  // "U…", 56 characters: what nats.conf lists
    std::string seed;        // "SU…", 58 characters: the secret the clients sign with
};

// A fresh key pair from the system's random source.
UserNkey new_user_nkey();

// The public key of a user seed; nothing when `seed` is no valid user seed.
std::optional<std::string> user_public_key(std::string_view seed);

// The 64-byte Ed25519 signature of `message` by the seed's key; nothing for an invalid seed.
std::optional<std::string> sign_with_seed(std::string_view seed, std::string_view message);

}  // namespace vozira_shared::nats
