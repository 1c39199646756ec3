/*
 * Collects bytes from getrandom into a buffer and spells them as hex; without a random source the
 * process ends, so no caller sees unfilled bytes.
 */
#include "shared/utils/random_hex.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vozira_shared::utils {

void fill_from_system_random(std::span<unsigned char> out) {
    for (std::size_t done = 0; done < out.size();) {
        // The kernel may hand over fewer bytes than asked for, so each pass requests only the
        // rest, after the first `done`.
        const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::fprintf(stderr, "no random source: %s\n", std::strerror(errno));
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> random(bytes);
    fill_from_system_random(random);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes);
    for (unsigned char b : random) {
        // High half first: 0xAF becomes "af".
        hex += digits[b >> 4];
        hex += digits[b & 0xF];
    }
    return hex;
}

}  // namespace vozira_shared::utils
