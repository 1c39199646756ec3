/*
 * Turns CQG symbols into contracts keyed by a YYYYMM month and compares symbol names with product
 * names. For each symbol its texts are tried in turn, and within each text the month is sought as
 * digits, then as a month name with a year, then as a futures code. The first month found decides,
 * and a symbol without one is left out. The resulting list is sorted by month and holds one
 * contract per month.
 */
#include "workers/ostrel/adapters/cqg/domain/contracts.hpp"

#include <algorithm>

#include "shared/utils/ascii.hpp"
#include "shared/utils/date.hpp"
#include "shared/utils/logging.hpp"
#include "shared/utils/white_space.hpp"

namespace ostrel::adapters::cqg {

namespace {

constexpr vozira_shared::utils::Logger contracts_log{"ostrel::adapters::cqg::domain::contracts"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The maximal runs of bytes for which `in_run` holds, in order.
template <class InRun>
std::vector<std::string_view> runs(std::string_view text, InRun in_run) {
    // The views point into the given text and own nothing, so that text must outlive them.
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!in_run(text[at])) {
            ++at;
            continue;
        }
        auto end = at;
        while (end < text.size() && in_run(text[end])) ++end;
        found.push_back(text.substr(at, end - at));
        at = end;
    }
    return found;
}

// Only whole runs of 4 or 6 digits count. "2603" is taken as YYMM and gives "202603", "202612" is
// kept as it is, and "2026" is passed over because 26 is no month.
std::optional<std::string> month_from_digit_runs(std::string_view text) {
    for (auto run : runs(text, is_digit)) {
        if (run.size() == 4 && is_valid_month(run.substr(2))) return "20" + std::string(run);
        if (run.size() == 6 && run.starts_with("20") && is_valid_month(run.substr(4))) return std::string(run);
    }
    return std::nullopt;
}

std::optional<std::string> month_from_month_name(const std::vector<std::string_view>& tokens) {
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        auto month = vozira_shared::utils::month_name_number(tokens[i]);
        if (!month) return std::nullopt;
        const auto year = tokens[i + 1];
        // The year must be four digits, and the month is padded to two: year 2026 and month 3 give
        // "202603".
        if (year.size() == 4 && std::ranges::all_of(year, is_digit))
            return std::string(year) + static_cast<char>('0' + *month / 10) + static_cast<char>('0' + *month % 10);
    }
    return std::nullopt;
}

// Only a token's last three characters are tried, so a product prefix of any length does not
// matter: "CLH26" hands over "H26". Tokens of one or two characters are skipped, which also keeps
// the subtraction from wrapping.
std::optional<std::string> month_from_futures_code(const std::vector<std::string_view>& tokens) {
    for (auto token : tokens)
        if (token.size() > 2)
            if (auto month = vozira_shared::utils::futures_code_to_yyyymm(token.substr(token.size() - 3))) return month;
    return std::nullopt;
}

// The symbol's texts in the order they are asked for a month.
std::vector<std::string_view> month_candidates(const cqg_ws_envelope::Symbol& symbol) {
    // Contract metadata goes first when present, since the first text that yields a month ends the
    // search in contract_of.
    std::vector<std::string_view> texts;
    if (symbol.has_contract_metadata()) {
        const auto& metadata = symbol.contract_metadata();
        if (metadata.has_contract_symbol()) texts.push_back(metadata.contract_symbol());
        if (metadata.has_title()) texts.push_back(metadata.title());
    }
    texts.push_back(symbol.name());
    texts.push_back(symbol.description());
    return texts;
}

std::optional<Contract> contract_of(const cqg_ws_envelope::Symbol& symbol) {
    for (auto text : month_candidates(symbol)) {
        auto month = contract_month_of_text(text);
        if (!month) continue;
        const bool has_metadata = symbol.has_contract_metadata();
        const bool has_title = has_metadata && symbol.contract_metadata().has_title();
        Contract contract;
        contract.contract_date = std::move(*month);
        // The term does not depend on which text gave the month: a title is used whenever there is
        // one, otherwise the symbol's name. Without metadata the tick size is 0.0, so readers of
        // it must expect zero.
        contract.contract_term = has_title ? symbol.contract_metadata().title() : symbol.name();
        contract.tick_size = has_metadata ? symbol.contract_metadata().tick_size() : 0.0;
        return contract;
    }
    return std::nullopt;
}

std::string letters_and_digits_upper(std::string_view text) {
    std::string reduced;
    for (char c : text)
        if (is_alnum(c)) reduced += vozira_shared::utils::to_ascii_upper(c);
    return reduced;
}

}  // namespace

// Keeps the first two parts of a code split by backslashes and drops the rest, so parts A, B and C
// give A and B. With a single backslash the inner find returns npos and the whole remainder is
// kept. Either part may be empty.
std::optional<std::pair<std::string, std::string>> split_product_code(std::string_view product_code) {
    auto slash = product_code.find('\\');
    if (slash == std::string_view::npos) return std::nullopt;
    auto rest = product_code.substr(slash + 1);
    return std::pair{std::string(product_code.substr(0, slash)), std::string(rest.substr(0, rest.find('\\')))};
}

// Only the symbol name is trimmed, so a product name with outer blanks never matches. Case is
// ignored for ASCII letters.
bool is_product_name(std::string_view symbol_name, std::string_view product_name) {
    return std::ranges::equal(vozira_shared::utils::trim_white_space(symbol_name), product_name, [](char a, char b) {
        return vozira_shared::utils::to_ascii_lower(a) == vozira_shared::utils::to_ascii_lower(b);
    });
}

bool symbol_matches_product_name(std::string_view symbol_name, std::string_view product_name) {
    if (is_product_name(symbol_name, product_name)) return true;
    const auto symbol = letters_and_digits_upper(symbol_name);
    const auto product = letters_and_digits_upper(product_name);
    // Spaces and punctuation are already gone, so "Crude-Oil 2026" becomes "CRUDEOIL2026" and
    // starts with "CRUDEOIL". The empty checks matter because every string starts with the empty
    // one, so a product name without letters or digits would match everything.
    return !symbol.empty() && !product.empty() && symbol.starts_with(product);
}

bool is_valid_month(std::string_view two) {
    return two.size() == 2 && ((two[0] == '0' && two[1] >= '1' && two[1] <= '9') ||
                               (two[0] == '1' && two[1] >= '0' && two[1] <= '2'));
}

// The order decides when a text could be read in more than one way. "CLH26" has only the digit run
// "26", too short for the first step, and one token, too few for the second, so it reaches the
// futures code.
std::optional<std::string> contract_month_of_text(std::string_view text) {
    if (auto month = month_from_digit_runs(text)) return month;
    const auto tokens = runs(text, is_alnum);
    if (auto month = month_from_month_name(tokens)) return month;
    return month_from_futures_code(tokens);
}

std::vector<Contract> contracts_from_contract_symbols(const std::string& product_code,
                                                      const std::vector<cqg_ws_envelope::Symbol>& symbols) {
    std::vector<Contract> contracts;
    for (const auto& symbol : symbols) {
        // A symbol with child symbols is a parent node and not itself turned into a contract; its
        // children count only if they are in the list too.
        if (symbol.deleted() || symbol.has_child_symbols()) continue;
        if (auto contract = contract_of(symbol)) contracts.push_back(std::move(*contract));
    }
    // Months have a fixed width, so text order is date order. Sorting puts equal months side by
    // side, which unique needs, and its stability means that the symbol given first for a month is
    // the one kept.
    std::ranges::stable_sort(contracts, {}, &Contract::contract_date);
    auto [first, last] = std::ranges::unique(contracts, {}, &Contract::contract_date);
    contracts.erase(first, last);
    contracts_log.debug("CQG contract symbols mapped to canonical contracts",
                        {{"product_code", product_code}, {"contract_count", std::to_string(contracts.size())}});
    return contracts;
}

}  // namespace ostrel::adapters::cqg
