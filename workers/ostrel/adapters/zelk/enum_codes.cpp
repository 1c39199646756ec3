/*
 * Indexes one set of enumeration tables by label and by code, then answers look-ups from those
 * indexes. The constructor walks the members of EnumMappings in wire order and table_names lists
 * their keys in that same order, so the position of a name selects its slot in tables_. Labels are
 * normalised by to_canonical_code when stored, but look-ups compare the text as given, so a caller
 * must pass the canonical form.
 */
#include "workers/ostrel/adapters/zelk/enum_codes.hpp"

#include <charconv>
#include <tuple>

#include "workers/ostrel/adapters/zelk/enum_label.hpp"

namespace ostrel::adapters::zelk {

namespace {

constexpr auto table_names = std::apply(
    [](const auto&... m) { return std::array<std::string_view, sizeof...(m)>{m.key...}; },
    EnumMappings::wire_members());

constexpr std::array<std::string_view, 5> searchable_by_label{"order_type", "order_side", "open_close", "hedge_flag",
                                                              "strategy_control_action"};

std::optional<std::int32_t> parse_int32(std::string_view text) {
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use without reporting an error; the end
    // check is what rejects "12a".
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A code text as the back-end writes codes: one optional sign, then at least one digit.
std::optional<std::int32_t> signed_code(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // parse_int32 accepts a minus, so without this test "+-5" would read as -5.
        if (text.empty() || text.front() == '-') return std::nullopt;
    }
    return parse_int32(text);
}

// The code whose plain decimal text (a "-" for negatives, no other sign, no leading zero)
// is exactly `text`: the only key a code is looked up under.
std::optional<std::int32_t> plain_decimal_code(std::string_view text) {
    auto code = parse_int32(text);
    if (!code) return std::nullopt;
    // The longest 32-bit text, "-2147483648", takes 11 characters, so to_chars always has room.
    char back[16];
    auto [end, error] = std::to_chars(back, back + sizeof back, *code);
    // Writing the number back exposes other spellings: "007" comes back as "7" and "-0" as "0", so
    // both give none.
    if (std::string_view(back, static_cast<std::size_t>(end - back)) != text) return std::nullopt;
    return code;
}

bool searchable(std::string_view name) {
    for (auto table : searchable_by_label)
        if (table == name) return true;
    return false;
}

}  // namespace

ZelkEnumCodes::ZelkEnumCodes(const EnumMappings& mappings) {
    // Names and slots are paired by position; a member added to EnumMappings stops the build here
    // until table_count follows.
    static_assert(table_names.size() == table_count);
    std::size_t i = 0;
    std::apply(
        [&](const auto&... m) {
            (
                [&] {
                    Table& table = tables_[i++];
                    for (const auto& [code_text, label] : mappings.*m.field) {
                        std::string canonical = to_canonical_code(label);
                        // Both inserts keep the first entry when a key repeats. A code text "+1"
                        // is indexed by label only, because it is not the plain spelling, and a
                        // text that is no integer enters neither index.
                        if (auto code = signed_code(code_text)) table.code_by_label.try_emplace(canonical, *code);
                        if (auto code = plain_decimal_code(code_text)) table.label_by_code.emplace(*code, canonical);
                    }
                }(),
                ...);
        },
        EnumMappings::wire_members());
}

const ZelkEnumCodes::Table* ZelkEnumCodes::table(std::string_view mapping_name) const {
    for (std::size_t i = 0; i < table_count; ++i)
        if (table_names[i] == mapping_name) return &tables_[i];
    return nullptr;
}

std::optional<std::int32_t> ZelkEnumCodes::canonical_to_code(std::string_view mapping_name,
                                                             std::string_view canonical) const {
    // A table outside the searchable list misses just as an unknown name does, although its label
    // index was filled too.
    const Table* found = searchable(mapping_name) ? table(mapping_name) : nullptr;
    if (!found) return std::nullopt;
    auto entry = found->code_by_label.find(std::string(canonical));
    if (entry == found->code_by_label.end()) return std::nullopt;
    return entry->second;
}

std::optional<std::string_view> ZelkEnumCodes::lookup_enum_mapping(std::string_view mapping_name,
                                                                    std::int32_t code) const {
    const Table* found = table(mapping_name);
    if (!found) return std::nullopt;
    auto entry = found->label_by_code.find(code);
    if (entry == found->label_by_code.end()) return std::nullopt;
    // The view points into the stored label, so it must not outlive this object or an assignment
    // to it.
    return std::string_view(entry->second);
}

}  // namespace ostrel::adapters::zelk
