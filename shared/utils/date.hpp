#pragma once
// Date-only texts in the one form YYYY-MM-DD, and futures month codes.

#include <optional>
#include <string>
#include <string_view>

namespace vozira_shared::utils {

// The date in the form YYYY-MM-DD, from the text trimmed of white space: already in that
// form, eight digits YYYYMMDD, or that form followed by anything (a time of day). Nothing
// otherwise; a dropped non-blank text is logged as a warning.
std::optional<std::string> normalize_date_only(std::string_view text);
// The same without the warning, for callers that report dropped dates their own way.
std::optional<std::string> read_date_only(std::string_view text);
std::optional<std::string> normalize_date_only_opt(const std::optional<std::string>& text);

// Ten bytes YYYY-MM-DD with a month of 01-12 and a day of 01-31; the year is not checked,
// nor the day against the month.
bool is_yyyy_mm_dd(std::string_view text);

// Whether the texts read as decimal numbers, a month of 1-12 and a day of 1-31.
bool is_valid_month_day(std::string_view month, std::string_view day);

// The futures code of a contract month YYYYMM: the month letter and the year's last two
// digits (202503 gives H25). Nothing unless exactly six digits with a month of 01-12.
std::optional<std::string> yyyymm_to_futures_code(std::string_view text);

// The other way: a month letter (either case) and two digits of a year in the 2000s, as
// YYYYMM (h25 gives 202503). Nothing unless exactly those three bytes.
std::optional<std::string> futures_code_to_yyyymm(std::string_view code);

// The number (1-12) of an English month name or its three-letter abbreviation ("sept"
// too), in any ASCII case, with white space around it allowed.
std::optional<unsigned> month_name_number(std::string_view name);

}  // namespace vozira_shared::utils
