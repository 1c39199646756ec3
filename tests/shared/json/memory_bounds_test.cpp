// How much memory writing and reading large texts takes, counted by replacing the global
// allocation functions of this test program: the greatest number of bytes held at once
// during one call, beyond what was held before it.

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"

namespace {

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};

void* counted(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    std::size_t now = held += malloc_usable_size(p);
    for (std::size_t seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    return p;
}

void released(void* p) noexcept {
    if (!p) return;
    held -= malloc_usable_size(p);
    std::free(p);
}

// The greatest number of bytes that `work` held at once beyond those held before it.
template <class Work>
std::size_t peak_of(Work work) {
    const std::size_t before = held;
    peak = before;
    work();
    return peak - before;
}

}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { released(p); }
void operator delete[](void* p) noexcept { released(p); }
void operator delete(void* p, std::size_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t) noexcept { released(p); }

namespace {

namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;

constexpr std::size_t mib = std::size_t{1} << 20;

// A long text takes room for its written form as it is written, not six times its length
// ahead (which its worst case, every byte escaped, would need). Growing text moves to
// room twice as large, so a text of many pieces may hold three times its length while
// it moves; a long text makes room for its plain length at once.
TEST(MemoryBounds, WritingALongTextTakesLittleMoreThanItsWrittenLength) {
    const std::string plain(64 * mib, 'a');
    std::string text;
    EXPECT_LE(peak_of([&] { text = json::write_text(plain); }), plain.size() + 8 * mib);
    EXPECT_EQ(text.size(), plain.size() + 2);

    const std::string escaped(16 * mib, '\x01');
    EXPECT_LE(peak_of([&] { text = json::write_text(escaped); }), 3 * 6 * escaped.size());
    EXPECT_EQ(text.size(), 6 * escaped.size() + 2);

    json::JsonValue value(json::JsonArray{json::JsonValue(plain)});
    EXPECT_LE(peak_of([&] { text = json::write_text(value); }), plain.size() + 8 * mib);

    json::JsonObject object;
    object.insert_or_assign(plain, json::JsonValue(true));
    const json::JsonValue long_key(std::move(object));
    EXPECT_LE(peak_of([&] { text = json::write_text(long_key); }), plain.size() + 8 * mib);
}

TEST(MemoryBounds, WritingALongListTakesAFewTimesItsText) {
    const std::vector<std::string> words(4 * mib, "word");
    std::string text;
    EXPECT_LE(peak_of([&] { text = json::write_text(words); }), 3 * 7 * words.size() + mib);
    EXPECT_EQ(text.size(), 7 * words.size() + 1);
}

// A price event that carries a large member the record does not know, and a \u escape in
// a key, is read without building its JSON value.
TEST(MemoryBounds, AReadPriceEventWithALargeUnknownMemberTakesLittleMoreThanItsText) {
    std::string body = R"({"contract_id":"CME\\ES\\202603","last_price":5000.25,"change":0,"volume":1,"ignored":[)";
    while (body.size() < 32 * mib) body += "1,";
    body += R"(1],"tr\u0061ding_day":"20260314"})";
    std::size_t taken = peak_of([&] {
        auto event = ostrel::read_price_event(body);
        ASSERT_TRUE(event) << event.error().full_text();
        EXPECT_EQ(event->price.trading_day, "20260314");
        EXPECT_FALSE(event->price_decimals);
    });
    EXPECT_LE(taken, 4 * mib);
}

}  // namespace
