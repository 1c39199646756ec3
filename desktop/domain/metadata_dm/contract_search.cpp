/*
 * Turns typed search text and stored contracts into comparable upper-case forms, then marks and
 * ranks the contracts that fit. ContractQuery::of prepares a query once, while
 * ProductSearchForms::add spreads the strings of a contract's ContractForms over four parallel
 * blocks, so one index names the same contract in all four. mark_matches runs the query over those
 * blocks and uses BytePairs to skip a block that cannot hold a part. search_rank works from a
 * ContractForms and does not read the blocks.
 */
#include "desktop/domain/metadata_dm/contract_search.hpp"

#include <algorithm>
#include <array>

#include "desktop/domain/metadata_dm/contract_keys.hpp"
#include "shared/utils/ascii.hpp"
#include "shared/utils/date.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::domain::metadata_dm {

namespace {

using vozira_shared::utils::to_ascii_upper;
using vozira_shared::utils::yyyymm_to_futures_code;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool all_digits(std::string_view text) { return std::ranges::all_of(text, is_digit); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::size_t first_digit(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::find_if(text, is_digit) - text.begin());
}

// The empty tail is refused first because back() needs a non-empty string. Head and tail need not
// touch in the candidate: AUF5 splits into AUF and 5 and so fits AUF25. An empty head fits any
// candidate with the right ending.
bool suffix_match(std::string_view candidate, std::string_view head, std::string_view tail) {
    // The cheap tests first: most candidates differ from the tail in their last byte.
    return !tail.empty() && candidate.size() >= tail.size() && candidate.back() == tail.back() &&
           candidate.ends_with(tail) && contains(candidate, head);
}

}  // namespace

std::string compact_key(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (static_cast<unsigned char>(c) < 0x80) {  // the common case, without decoding
            const bool dropped = c == ' ' || (c >= '\t' && c <= '\r') || c == '-' || c == '_' || c == '/' || c == '\\';
            if (!dropped) compact.push_back(vozira_shared::utils::to_ascii_upper(c));
            ++at;
            continue;
        }
        const auto decoded = vozira_shared::utils::decode_utf8(text, at);
        const std::size_t length = decoded ? decoded->length : 1;  // a malformed byte is kept
        const bool dropped = decoded && vozira_shared::utils::is_white_space(decoded->code_point);
        if (!dropped)
            for (std::size_t i = 0; i < length; ++i) compact.push_back(vozira_shared::utils::to_ascii_upper(text[at + i]));
        at += length;
    }
    return compact;
}

std::pair<std::string_view, std::string_view> split_alpha_numeric_query(std::string_view text) {
    const auto cut = first_digit(text);
    return {text.substr(0, cut), text.substr(cut)};
}

bool is_alpha_only_query(std::string_view text) {
    const auto [head, tail] = split_alpha_numeric_query(text);
    return !head.empty() && tail.empty() && std::ranges::all_of(head, is_letter);
}

bool matches_alpha_numeric_suffix(std::string_view candidate, std::string_view query) {
    const auto [head, tail] = split_alpha_numeric_query(query);
    return suffix_match(candidate, head, tail);
}

std::vector<std::string> compact_query_variants(std::string_view query) {
    auto compact = compact_key(query);
    if (compact.empty()) return {};
    const auto [head_view, tail_view] = split_alpha_numeric_query(compact);
    const std::string head(head_view);
    const std::string tail(tail_view);
    std::vector<std::string> variants{compact};
    // Two to five digits may be a date without its century: AU2501 also yields AU202501, and four
    // digits after a head can yield the month code form AUF25 too. The size test also stops an
    // empty tail, which all_digits accepts.
    if (all_digits(tail) && tail.size() >= 2 && tail.size() <= 5) {
        variants.push_back(head + "20" + tail);
        if (tail.size() == 4 && !head.empty())
            if (auto code = yyyymm_to_futures_code("20" + tail)) variants.push_back(head + *code);
    }
    if (all_digits(tail) && tail.size() == 6 && !head.empty())
        if (auto code = yyyymm_to_futures_code(tail)) variants.push_back(head + *code);
    // unique drops only adjacent repeats, hence the sort; the order also decides which variant
    // search_rank tries first.
    std::ranges::sort(variants);
    variants.erase(std::unique(variants.begin(), variants.end()), variants.end());
    return variants;
}

std::vector<std::string> compact_contract_variants(std::string_view product_key, const Contract& contract) {
    const ContractForms forms(product_key, contract);
    std::vector<std::string> variants(forms.compact.begin(),
                                      forms.compact.begin() + static_cast<std::ptrdiff_t>(forms.compact_count));
    std::ranges::sort(variants);
    variants.erase(std::unique(variants.begin(), variants.end()), variants.end());
    return variants;
}

void BytePairs::add(std::string_view text) {
    for (std::size_t i = 1; i < text.size(); ++i) {
        // The top two bits of the hash pick the word and the low six the bit: F2 gives 70 * 31 +
        // 50 = 2220, masked to 172, so bit 44 of word 2.
        const auto pair = (static_cast<unsigned char>(text[i - 1]) * 31u + static_cast<unsigned char>(text[i])) & 255u;
        bits_[pair >> 6] |= std::uint64_t{1} << (pair & 63u);
    }
}

// False is certain, but true is only a hint: pairs can collide or come from different texts in the
// set, and a part of one byte has no pairs and always passes. Callers must still compare the text.
bool BytePairs::may_hold(const BytePairs& part) const {
    for (std::size_t i = 0; i < bits_.size(); ++i)
        if (part.bits_[i] & ~bits_[i]) return false;
    return true;
}

// The initialisers rely on the members' declaration order, as head() reads text and digit_at. Head
// and tail enter suffix_pairs separately to leave out the pair where they meet: AUF5 may match
// AUF25, which has no pair F5.
QueryVariant::QueryVariant(std::string variant)
    : text(std::move(variant)), digit_at(first_digit(text)), pairs(text), suffix_pairs(head()) {
    suffix_pairs.add(tail());
}

ContractQuery ContractQuery::of(std::string_view typed) {
    ContractQuery query;
    query.text = to_ascii_upper(vozira_shared::utils::trim_white_space(typed));
    query.text_pairs = BytePairs(query.text);
    query.compact = compact_key(query.text);
    query.alpha_only = is_alpha_only_query(query.compact);
    if (query.alpha_only) return query;
    for (auto& variant : compact_query_variants(query.text)) query.variants.emplace_back(std::move(variant));
    return query;
}

// Slot 0 is filled for every contract, slot 1 only when the key yields a token and the date a
// month code, so readers must check compact_count before using it.
ContractForms::ContractForms(std::string_view product_key, const Contract& contract)
    : upper_id(to_ascii_upper(contract_id(product_key, contract.contract_date))) {
    compact[compact_count++] = compact_key(upper_id);
    const auto token = extract_product_token(product_key);
    if (token.empty()) return;
    if (auto code = yyyymm_to_futures_code(contract.contract_date)) compact[compact_count++] = token + *code;
}

ProductSearchForms::ProductSearchForms(std::string_view product_key)
    : product_key_(product_key), token_(extract_product_token(product_key)) {}

// Each call must add exactly one piece to all four blocks, an empty one where a code or term is
// absent. Skipping one would shift that block's later indexes onto the wrong contracts.
void ProductSearchForms::add(const Contract& contract) {
    const ContractForms forms(product_key_, contract);
    ids_.add(forms.upper_id);
    compacts_.add(forms.compact[0]);
    codes_.add(forms.compact_count > 1 ? std::string_view(forms.compact[1]) : std::string_view());
    terms_.add(contract.contract_term ? to_ascii_upper(*contract.contract_term) : std::string());
}

// Old flags are cleared first, and setting a flag twice changes nothing, so the passes may
// overlap. A letters-only query takes the whole product or none of it.
void ProductSearchForms::mark_matches(const ContractQuery& query, std::vector<char>& matches) const {
    matches.assign(ids_.size(), 0);
    const auto mark = [&matches](std::size_t i) { matches[i] = 1; };
    if (query.text.empty()) return;
    if (query.alpha_only) {
        if (token_ == query.compact) std::fill(matches.begin(), matches.end(), 1);
        return;
    }
    ids_.each_holding(query.text, query.text_pairs, mark);
    for (const auto& variant : query.variants)
        for (const auto* compact : {&compacts_, &codes_}) {
            compact->each_holding(variant.text, variant.pairs, mark);
            compact->each_with_suffix(variant, mark);
        }
    if (!query.variants.empty()) terms_.each_holding(query.text, query.text_pairs, mark);
}

void ProductSearchForms::Pieces::add(std::string_view piece) {
    text_.append(piece);
    ends_.push_back(text_.size());
    pairs_.add(piece);
}

// Finds the first end beyond the offset. With ends 5, 5 and 10, offset 5 belongs to piece 2,
// because the empty piece 1 holds no byte.
std::size_t ProductSearchForms::Pieces::piece_at(std::size_t offset) const {
    return static_cast<std::size_t>(std::ranges::upper_bound(ends_, offset) - ends_.begin());
}

// The part must not be empty, or a hit at the very end of the block would have no piece. A hit may
// straddle two pieces: in AUF25 followed by AUG25, 25A starts at 3 and ends at 6, past the first
// end at 5, so it is not marked.
template <class Mark>
void ProductSearchForms::Pieces::each_holding(std::string_view part, const BytePairs& part_pairs, Mark mark) const {
    if (!pairs_.may_hold(part_pairs)) return;
    const std::string_view text(text_);
    for (std::size_t from = 0;;) {
        const auto hit = text.find(part, from);
        if (hit == std::string_view::npos) return;
        const auto i = piece_at(hit);
        if (hit + part.size() <= ends_[i]) mark(i);
        // A later hit that begins in the same piece either lies in it (already marked) or,
        // shorter of room than this one, runs over its end as well.
        from = ends_[i];
    }
}

template <class Mark>
void ProductSearchForms::Pieces::each_with_suffix(const QueryVariant& variant, Mark mark) const {
    const auto tail = variant.tail();
    if (tail.empty() || !pairs_.may_hold(variant.suffix_pairs)) return;
    const std::string_view text(text_);
    for (std::size_t i = 0, begin = 0; i < ends_.size(); begin = ends_[i++]) {
        const auto piece = text.substr(begin, ends_[i] - begin);
        if (suffix_match(piece, variant.head(), tail)) mark(i);
    }
}

// Rank 3 does not prove a mismatch: terms are not looked at here, and a compact form that holds a
// variant only in its middle is not counted.
SearchRank search_rank(std::string_view product_token, const ContractForms& forms, const ContractQuery& query) {
    if (query.alpha_only) return product_token == query.compact ? 0 : 3;
    const auto& key = forms.upper_id;
    if (key == query.text) return 0;
    if (key.starts_with(query.text)) return 1;
    if (contains(key, query.text)) return 2;
    // The first variant that hits settles the rank. For au2501 that is AU202501, which gives
    // SHFEAU202501 rank 2 by its suffix before AUF25 is tried.
    for (const auto& variant : query.variants) {
        if (forms.any_compact([&](const std::string& c) { return c == variant.text; })) return 0;
        if (forms.any_compact([&](const std::string& c) { return c.starts_with(variant.text); })) return 1;
        if (forms.any_compact([&](const std::string& c) { return suffix_match(c, variant.head(), variant.tail()); }))
            return 2;
    }
    return 3;
}

}  // namespace vozira_kelvo::domain::metadata_dm
