#pragma once
// The running number of a store of versions (orders, alerts, audit events): each stored
// version takes the next number, which then grows by one and stays at the largest value
// once there. Not locked: its store's lock guards it.

#include <cstdint>
#include <limits>

namespace vozira_kelvo::state {

class SeqCounter {
public:
    static constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

    // The next number, taken.
    std::uint64_t take() {
        const auto seq = next_;
        next_ = after(seq);
        return seq;
    }
    // The next number minus one; 0 when none was taken (and after the first).
    std::uint64_t last_seq() const { return next_ == 0 ? 0 : next_ - 1; }
    std::uint64_t next() const { return next_; }
    // Never lowers the next number.
    void raise_to(std::uint64_t next) {
        if (next > next_) next_ = next;
    }
    void reset(std::uint64_t next = 0) { next_ = next; }

    static std::uint64_t after(std::uint64_t seq) { return seq == largest ? largest : seq + 1; }

private:
    std::uint64_t next_ = 0;
};

}  // namespace vozira_kelvo::state
