/*
 * Makes user key pairs, turns them into NATS key text and back, and signs with them. Encoding puts
 * role bits before the key, appends a CRC and writes it all in base32; decode_seed undoes this and
 * refuses text that fails any check. Both user_public_key and sign_with_seed start from the seed
 * text and derive the pair afresh through key_pair_of, so no key is kept between calls.
 */
#include "shared/nats/nats_client/nkey.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vozira_shared::nats {

namespace {

// The role prefixes of the key text: 'U' (user, 20) and 'S' (seed, 18), each in the top
// five bits of its byte so that the text begins with that letter.
constexpr std::uint8_t user_prefix = 20 << 3;
constexpr std::uint8_t seed_prefix = 18 << 3;
// A character's position is its 5-bit value: 'A' is 0 and '7' is 31. Lowercase letters are not in
// it, so from_base32 refuses them.
constexpr std::string_view base32_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

using Bytes = std::vector<std::uint8_t>;
using RawSeed = std::array<std::uint8_t, crypto_sign_SEEDBYTES>;

// CRC-16 with the polynomial 0x1021 and a zero start (the XMODEM variant).
std::uint16_t crc16(const Bytes& bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) {
        // Each byte enters at the top of the register, and its bits leave one by one. The single
        // byte 1 becomes 0x0100, reaches 0x8000 after seven shifts and ends as 0x1021.
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::string base32(const Bytes& bytes) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::uint8_t byte : bytes) {
        // Bits already written stay above the `bits` pending ones and fall off the top in time;
        // the mask with 31 hides them until then.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out += base32_alphabet[(buffer >> bits) & 31];
        }
    }
    // Leftover bits are filled with zeros on the right, and no '=' padding is added. The one byte
    // 0xA0 gives 10100 ('U'), then 000 widened to 00000 ('A').
    if (bits > 0) out += base32_alphabet[(buffer << (5 - bits)) & 31];
    return out;
}

std::optional<Bytes> from_base32(std::string_view text) {
    Bytes out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const auto value = base32_alphabet.find(c);
        if (value == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
        bits += 5;
        // At most one byte is complete after each character. The 58 characters of a seed carry 290
        // bits, which make 36 bytes; the last 2 bits are filler and are dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(buffer >> bits));
        }
    }
    return out;
}

// The prefix bytes and the key, followed by their CRC (low byte first), in base32.
std::string encode(Bytes bytes) {
    const std::uint16_t crc = crc16(bytes);
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    return base32(bytes);
}

std::string encode_public(const std::uint8_t* key) {
    Bytes bytes{user_prefix};
    bytes.insert(bytes.end(), key, key + crypto_sign_PUBLICKEYBYTES);
    return encode(std::move(bytes));
}

// A seed carries two roles in its first two bytes: "seed" in the top five bits, then "user".
std::string encode_seed(const RawSeed& seed) {
    // The first byte is 0x90 | 5 = 0x95 and the second is 0. Read in fives, 10010 is 'S' and 10100
    // is 'U', hence the "SU" at the start of the text.
    Bytes bytes{static_cast<std::uint8_t>(seed_prefix | (user_prefix >> 5)),
                static_cast<std::uint8_t>((user_prefix & 31) << 3)};
    bytes.insert(bytes.end(), seed.begin(), seed.end());
    return encode(std::move(bytes));
}

std::optional<RawSeed> decode_seed(std::string_view text) {
    auto bytes = from_base32(text);
    // Two role bytes, the 32-byte seed and two CRC bytes: 36 in all. Checking the size first keeps
    // the indexing below within bounds.
    if (!bytes || bytes->size() != 2 + crypto_sign_SEEDBYTES + 2) return std::nullopt;
    const std::uint16_t crc = static_cast<std::uint16_t>((*bytes)[bytes->size() - 2] | ((*bytes)[bytes->size() - 1] << 8));
    bytes->resize(bytes->size() - 2);
    if (crc16(*bytes) != crc) return std::nullopt;
    // A matching CRC shows only that the text is intact; this refuses intact keys of another role.
    if ((*bytes)[0] != (seed_prefix | (user_prefix >> 5)) || (*bytes)[1] != ((user_prefix & 31) << 3))
        return std::nullopt;
    RawSeed seed{};
    std::copy(bytes->begin() + 2, bytes->end(), seed.begin());
    sodium_memzero(bytes->data(), bytes->size());
    return seed;
}

struct KeyPair {
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
    // Every instance wipes its own secret key, so copies made while returning a pair are wiped
    // too.
    ~KeyPair() { sodium_memzero(secret_key.data(), secret_key.size()); }
};

std::optional<KeyPair> key_pair_of(std::string_view seed_text) {
    auto seed = decode_seed(seed_text);
    if (!seed) return std::nullopt;
    std::optional<KeyPair> pair(std::in_place);
    crypto_sign_seed_keypair(pair->public_key.data(), pair->secret_key.data(), seed->data());
    sodium_memzero(seed->data(), seed->size());
    return pair;
}

// May be called again and again: sodium_init returns 1 when it has already run, and only a
// negative result aborts.
void require_sodium() {
    // Without its random source the bus cannot be protected; running unprotected is worse.
    if (sodium_init() < 0) {
        std::fputs("libsodium cannot start: no random source\n", stderr);
        std::abort();
    }
}

}  // namespace

UserNkey new_user_nkey() {
    require_sodium();
    RawSeed seed{};
    randombytes_buf(seed.data(), seed.size());
    KeyPair pair;
    crypto_sign_seed_keypair(pair.public_key.data(), pair.secret_key.data(), seed.data());
    // The seed must be encoded before the wipe below; from then on its text in the returned key is
    // the caller's to keep secret.
    UserNkey key{encode_public(pair.public_key.data()), encode_seed(seed)};
    sodium_memzero(seed.data(), seed.size());
    return key;
}

std::optional<std::string> user_public_key(std::string_view seed) {
    auto pair = key_pair_of(seed);
    if (!pair) return std::nullopt;
    return encode_public(pair->public_key.data());
}

std::optional<std::string> sign_with_seed(std::string_view seed, std::string_view message) {
    require_sodium();
    auto pair = key_pair_of(seed);
    if (!pair) return std::nullopt;
    std::string signature(crypto_sign_BYTES, '\0');
    // The length pointer may be null because an Ed25519 signature always has crypto_sign_BYTES
    // bytes.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         pair->secret_key.data());
    return signature;
}

}  // namespace vozira_shared::nats
