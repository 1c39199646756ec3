#pragma once
// SipHash with a chosen number of compression and finalisation rounds, 64-bit result:
// SipHash-2-4 is the published standard form, SipHash-1-3 its faster variant.

#include <cstdint>
#include <span>

namespace vozira_shared::utils {

struct SipHashKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

std::uint64_t siphash(std::span<const unsigned char> data, SipHashKey key, int c_rounds, int d_rounds);

inline std::uint64_t siphash_1_3(std::span<const unsigned char> data, SipHashKey key = {}) {
    return siphash(data, key, 1, 3);
}

}  // namespace vozira_shared::utils
