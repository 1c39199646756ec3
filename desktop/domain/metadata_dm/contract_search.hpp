#pragma once
// Matching and ranking of cached contracts against the text a trader types into an
// instrument picker: a product code ("au"), a contract code with a futures month letter
// ("AUF25", "auf5"), a product with year and month ("au2501", "au 2501"), a bare year and
// month ("2501") or a fragment of a contract id ("SHFE\au\2025"). Upper-casing is ASCII only.
//
// A query's forms are built once per search (ContractQuery) and then looked for in the
// forms of each product's contracts (ProductSearchForms), built once when they are stored,
// so that the cost of a long query is paid once, not per contract.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/nats/nats_payload/ostrel/metadata.hpp"

namespace vozira_kelvo::domain::metadata_dm {

using vozira_shared::nats::nats_payload::ostrel::Contract;

// The text without white space (Unicode White_Space) and without '-', '_', '/' and '\',
// upper-cased: "shfe\au\202501" gives "SHFEAU202501".
std::string compact_key(std::string_view text);

// Split at the first ASCII digit: (everything before it, everything from it on).
std::pair<std::string_view, std::string_view> split_alpha_numeric_query(std::string_view text);

// A non-empty head of ASCII letters only, and no tail.
bool is_alpha_only_query(std::string_view text);

// The query's tail is not empty, the candidate contains its head and ends with its tail.
bool matches_alpha_numeric_suffix(std::string_view candidate, std::string_view query);

// The compact forms a query may stand for ("au2501": "AU202501", "AU2501", "AUF25"),
// sorted by their bytes, without repeats; none for a query with nothing compact in it.
std::vector<std::string> compact_query_variants(std::string_view query);

// The compact forms of a contract: its compact id, and the product token with the month
// code of its date when both exist ("SHFE\au", 202501: "AUF25", "SHFEAU202501").
std::vector<std::string> compact_contract_variants(std::string_view product_key, const Contract& contract);

// The pairs of adjacent bytes of some texts, hashed into 256 bits. A text holds another only
// if it holds each of the other's pairs, so texts whose set lacks one of a part's pairs
// need not be searched for that part.
class BytePairs {
public:
    BytePairs() = default;
    explicit BytePairs(std::string_view text) { add(text); }

    void add(std::string_view text);
    // Whether every pair of `part` is in this set (or collides with one that is).
    bool may_hold(const BytePairs& part) const;

private:
    std::array<std::uint64_t, 4> bits_{};
};

// One compact query variant, split once at its first digit.
struct QueryVariant {
    std::string text;
    std::size_t digit_at = 0;
    BytePairs pairs;         // of the text
    BytePairs suffix_pairs;  // of the head and of the tail, which a suffix match holds

    explicit QueryVariant(std::string variant);

    std::string_view head() const { return std::string_view(text).substr(0, digit_at); }
    std::string_view tail() const { return std::string_view(text).substr(digit_at); }
};

// One query's forms: `text` is the typed text trimmed and upper-cased (inner spaces kept).
struct ContractQuery {
    std::string text;
    BytePairs text_pairs;
    std::string compact;
    bool alpha_only = false;
    std::vector<QueryVariant> variants;  // none for an alpha-only query, which needs none

    static ContractQuery of(std::string_view typed);
};

// A contract's forms that the search tests, built once when the contract is stored.
struct ContractForms {
    std::string upper_id;                 // the contract id upper-cased
    std::array<std::string, 2> compact;   // its compact variants, unsorted: the first compact_count
    std::size_t compact_count = 0;

    ContractForms(std::string_view product_key, const Contract& contract);

    template <class Test>
    bool any_compact(Test test) const {
        return std::any_of(compact.begin(), compact.begin() + static_cast<std::ptrdiff_t>(compact_count), test);
    }
};

// The forms the search tests of one product's contracts, each kind in one block of text in
// the order the contracts were added: the upper-cased ids, the compact ids, the compact
// month codes ("AUF25") and the upper-cased terms. A query's part is looked for in a whole
// block at once, and not at all in a block that lacks one of its byte pairs, so a search
// over many contracts reads memory in sequence and skips most products after a few
// comparisons.
class ProductSearchForms {
public:
    explicit ProductSearchForms(std::string_view product_key);

    void add(const Contract& contract);
    // One flag per contract in the order added, set for those that match `query`.
    void mark_matches(const ContractQuery& query, std::vector<char>& matches) const;

private:
    // Pieces of text end to end; piece i ends where the next begins.
    class Pieces {
    public:
        void add(std::string_view piece);
        std::size_t size() const { return ends_.size(); }
        // Calls mark(i) for each piece i that holds `part` (whose pairs are `part_pairs`).
        template <class Mark>
        void each_holding(std::string_view part, const BytePairs& part_pairs, Mark mark) const;
        // Calls mark(i) for each piece i that ends with the tail and holds the head.
        template <class Mark>
        void each_with_suffix(const QueryVariant& variant, Mark mark) const;

    private:
        std::size_t piece_at(std::size_t offset) const;  // the piece holding the byte at `offset`

        std::string text_;
        std::vector<std::size_t> ends_;
        BytePairs pairs_;  // of every piece
    };

    std::string product_key_;
    std::string token_;  // extract_product_token of the key
    Pieces ids_, compacts_, codes_, terms_;  // a code or term the contract lacks is empty
};

// Ranks from 0 (best) to 3. `product_token` is extract_product_token of the product key.
using SearchRank = std::uint8_t;

SearchRank search_rank(std::string_view product_token, const ContractForms& forms, const ContractQuery& query);

}  // namespace vozira_kelvo::domain::metadata_dm
