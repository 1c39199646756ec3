#pragma once
// Secrets made from the system's random source, written as lower-case hex.

#include <cstddef>
#include <span>
#include <string>

namespace vozira_shared::utils {

// `bytes` bytes from the system's random source, as 2 × `bytes` lower-case hex digits.
// Aborts when there is no random source: a guessable secret protects nothing.
std::string random_hex(std::size_t bytes);

// Fills `out` from the system's random source; aborts as random_hex does.
void fill_from_system_random(std::span<unsigned char> out);

}  // namespace vozira_shared::utils
