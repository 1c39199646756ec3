/*
 * Hashes bytes under a 128-bit key: four words seeded from the key absorb the data eight bytes at
 * a time, then a last block with the leftover bytes and the length, and are mixed further before
 * being XORed together.
 */
#include "shared/utils/siphash.hpp"

#include <bit>

namespace vozira_shared::utils {

namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void rounds(int n) {
        for (int i = 0; i < n; ++i) round();
    }
    void compress(std::uint64_t m, int c_rounds) {
        v3 ^= m;
        rounds(c_rounds);
        v0 ^= m;
    }
};

// The first byte lands in the lowest bits whatever the machine's byte order; `n` must not exceed
// 8, and 0 gives 0.
std::uint64_t little_endian(const unsigned char* p, std::size_t n) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{p[i]} << (8 * i);
    return word;
}

}  // namespace

std::uint64_t siphash(std::span<const unsigned char> data, SipHashKey key, int c_rounds, int d_rounds) {
    State s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
            key.k1 ^ 0x7465646279746573ULL};
    const std::size_t whole = data.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) s.compress(little_endian(data.data() + at, 8), c_rounds);
    const auto tail = little_endian(data.data() + whole, data.size() - whole);
    // At most seven bytes are left over, so the top byte is free for the length modulo 256: 19
    // bytes make two whole blocks and a tail of three. An empty tail is compressed too.
    s.compress(tail | (std::uint64_t{data.size() & 0xff} << 56), c_rounds);
    s.v2 ^= 0xff;
    s.rounds(d_rounds);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace vozira_shared::utils
