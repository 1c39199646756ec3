/*
 * Reads dates, futures contract months and month names from text and answers nothing when the text
 * does not fit. The date readers trim their input, try the accepted shapes in turn and return
 * YYYY-MM-DD; normalize_date_only adds a log line for refused text. Two further functions convert
 * between a six-digit year and month and a three-character futures code, sharing one table of
 * month letters whose position gives the month.
 */
#include "shared/utils/date.hpp"

#include <charconv>

#include "shared/utils/ascii.hpp"
#include "shared/utils/logging.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_shared::utils {

namespace {

constexpr Logger date_log{"vozira_shared::utils::date"};

// The futures month letters, January first.
constexpr std::string_view month_letters = "FGHJKMNQUVXZ";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A plain loop: every price tick checks its trading day, and `std::all_of` over a function
// pointer was left a call per character.
bool all_digits(std::string_view text) {
    for (char c : text)
        if (!is_digit(c)) return false;
    return true;
}

// The value of two characters already known to be digits.
unsigned two_digit_value(std::string_view digits) {
    return static_cast<unsigned>(digits[0] - '0') * 10 + static_cast<unsigned>(digits[1] - '0');
}

// A range check, not a calendar check: day 31 is accepted for every month.
bool in_month_day_range(unsigned month, unsigned day) { return month >= 1 && month <= 12 && day >= 1 && day <= 31; }

// Month and day of two digits each, checked as digits already.
bool is_valid_two_digit_month_day(std::string_view month, std::string_view day) {
    return in_month_day_range(two_digit_value(month), two_digit_value(day));
}

// The whole text must be one number: from_chars stops at the first character it cannot use, so
// "12a" leaves `end` short and is refused, as is a sign or a leading space.
std::optional<unsigned> parse_number(std::string_view text) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// Accepts numbers of any width, unlike the two-digit check: "3" and "03" are both March.
bool is_valid_month_day(std::string_view month, std::string_view day) {
    auto m = parse_number(month);
    auto d = parse_number(day);
    return m && d && in_month_day_range(*m, *d);
}

bool is_yyyy_mm_dd(std::string_view text) {
    // The length is tested first because the indexing and slices after it rely on ten characters,
    // and the digits before their values are computed.
    return text.size() == 10 && text[4] == '-' && text[7] == '-' && all_digits(text.substr(0, 4)) &&
           all_digits(text.substr(5, 2)) && all_digits(text.substr(8, 2)) &&
           is_valid_two_digit_month_day(text.substr(5, 2), text.substr(8, 2));
}

// Three shapes are accepted: "2024-03-15" as it stands, "20240315" with hyphens put in, and
// "2024-03-15T10:00" cut after ten characters.
std::optional<std::string> read_date_only(std::string_view text) {
    auto trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    if (is_yyyy_mm_dd(trimmed)) return std::string(trimmed);
    if (trimmed.size() == 8 && all_digits(trimmed) &&
        is_valid_two_digit_month_day(trimmed.substr(4, 2), trimmed.substr(6, 2))) {
        std::string date(trimmed.substr(0, 4));
        date += '-';
        date += trimmed.substr(4, 2);
        date += '-';
        date += trimmed.substr(6, 2);
        return date;
    }
    // A date with a time of day or other text after it; a prefix that ended inside a
    // multi-byte character could not pass, since it would end in a non-digit byte.
    if (trimmed.size() > 10 && is_yyyy_mm_dd(trimmed.substr(0, 10))) return std::string(trimmed.substr(0, 10));
    return std::nullopt;
}

std::optional<std::string> normalize_date_only(std::string_view text) {
    auto date = read_date_only(text);
    // Blank input simply means no date and is not logged; only text that was present but
    // unreadable is.
    if (auto trimmed = trim_white_space(text); !date && !trimmed.empty())
        date_log.warn("[date] invalid date-only input dropped: " + std::string(trimmed));
    return date;
}

std::optional<std::string> normalize_date_only_opt(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return normalize_date_only(*text);
}

std::optional<std::string> yyyymm_to_futures_code(std::string_view text) {
    if (text.size() != 6 || !all_digits(text)) return std::nullopt;
    // Dereferenced without a test, since two characters known to be digits always parse.
    auto month = *parse_number(text.substr(4, 2));
    if (month < 1 || month > 12) return std::nullopt;
    // Months count from 1 and the letters from 0: "202403" takes index 2, "H", then the year's
    // last two digits, giving "H24".
    std::string code(1, month_letters[month - 1]);
    code += text.substr(2, 2);
    return code;
}

std::optional<std::string> futures_code_to_yyyymm(std::string_view code) {
    if (code.size() != 3 || !all_digits(code.substr(1))) return std::nullopt;
    char letter = code[0] >= 'a' && code[0] <= 'z' ? static_cast<char>(code[0] - 'a' + 'A') : code[0];
    auto month = month_letters.find(letter);
    if (month == std::string_view::npos) return std::nullopt;
    // The code carries no century, so 20 is assumed: "z24" finds index 11, month 12, and gives
    // "202412".
    std::string yyyymm = "20";
    yyyymm += code.substr(1);
    // Tens and units are written separately so that a month below 10 keeps its leading zero.
    yyyymm += static_cast<char>('0' + (month + 1) / 10);
    yyyymm += static_cast<char>('0' + (month + 1) % 10);
    return yyyymm;
}

std::optional<unsigned> month_name_number(std::string_view name) {
    struct MonthName {
        std::string_view name;
        unsigned number;
    };
    // Names here must stay lower case, because the comparison folds only the caller's text.
    static constexpr MonthName names[] = {
        {"jan", 1},  {"january", 1}, {"feb", 2},  {"february", 2}, {"mar", 3},        {"march", 3},
        {"apr", 4},  {"april", 4},   {"may", 5},  {"jun", 6},      {"june", 6},       {"jul", 7},
        {"july", 7}, {"aug", 8},     {"august", 8}, {"sep", 9},    {"sept", 9},       {"september", 9},
        {"oct", 10}, {"october", 10}, {"nov", 11}, {"november", 11}, {"dec", 12},     {"december", 12},
    };
    auto trimmed = trim_white_space(name);
    // Only a whole name matches: "Sept" gives 9, "septem" nothing.
    for (const auto& month : names) {
        if (equals_ignoring_ascii_case(trimmed, month.name)) return month.number;
    }
    return std::nullopt;
}

}  // namespace vozira_shared::utils
