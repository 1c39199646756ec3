#include "shared/nats/envelope/envelope.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shared/utils/random_hex.hpp"

namespace vozira_shared::nats {

std::string envelope_timestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto ms = floor<milliseconds>(time);
    auto day = floor<days>(ms);
    year_month_day date{day};
    hh_mm_ss clock{ms - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                  static_cast<long>(clock.seconds().count()), static_cast<long>(clock.subseconds().count()));
    return text;
}

namespace {

// A ChaCha20 key stream of the thread's own, keyed once from the system's random source:
// an id then costs no system call (the system's UUID generator made about six per id), and
// no two threads share a stream.
class IdSource {
public:
    IdSource() {
        // Picks the fastest implementation for this processor. It fails only without a
        // random source, and ids that may repeat are worse than none.
        if (sodium_init() < 0) {
            std::fputs("libsodium cannot start: no random source\n", stderr);
            std::abort();
        }
        vozira_shared::utils::fill_from_system_random(key_);
    }

    std::array<unsigned char, 16> next() {
        if (used_ == stream_.size()) refill();
        std::array<unsigned char, 16> bytes{};
        std::memcpy(bytes.data(), stream_.data() + used_, bytes.size());
        used_ += bytes.size();
        return bytes;
    }

private:
    // The next stretch of the stream, under a nonce never used before with this key.
    void refill() {
        std::array<unsigned char, crypto_stream_chacha20_NONCEBYTES> nonce{};
        static_assert(sizeof next_nonce_ <= nonce.size());
        std::memcpy(nonce.data(), &next_nonce_, sizeof next_nonce_);
        ++next_nonce_;
        crypto_stream_chacha20(stream_.data(), stream_.size(), nonce.data(), key_.data());
        used_ = 0;
    }

    std::array<unsigned char, crypto_stream_chacha20_KEYBYTES> key_{};
    std::uint64_t next_nonce_ = 0;
    std::array<unsigned char, 1024> stream_{};
    std::size_t used_ = stream_.size();
};

}  // namespace

std::string new_request_id() {
    thread_local IdSource source;
    auto bytes = source.next();
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // the RFC 4122 variant
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

}  // namespace vozira_shared::nats
