/*
 * Turns command-line words into calls of the shared error, tick and date helpers and prints what
 * they return. Each verb checks its argument count before it indexes into the arguments, and bad
 * usage goes to stderr with status 2. A helper that finds no result is still an answer: "none" is
 * printed and the status is 0.
 */
#include "tools/wirecheck/utility_verbs.hpp"

#include <charconv>
#include <iostream>
#include <optional>
#include <string>

#include "shared/error/error_handler.hpp"
#include "shared/json/codec.hpp"
#include "shared/json/float_form.hpp"
#include "shared/utils/date.hpp"
#include "shared/utils/tick_size.hpp"

namespace wirecheck {

namespace {

using vozira_shared::error::ApiError;

int usage(std::string_view line) {
    std::cerr << "usage: wirecheck " << line << '\n';
    return 2;
}

constexpr std::string_view error_usage = "error CODE [--var NAME=VALUE]... [--msg MESSAGE] [--key KEY]";

// One builder step from an option and its argument; nothing for an unknown option.
std::optional<ApiError> apply_option(ApiError e, std::string_view option, std::string_view argument) {
    if (option == "--msg") return std::move(e).with_msg(std::string(argument));
    if (option == "--key") return std::move(e).with_key(std::string(argument));
    if (option == "--var") {
        // The split is at the first equals sign, so a value may hold more of them: "a=b=c" sets a
        // to "b=c".
        auto eq = argument.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        return std::move(e).with_var(argument.substr(0, eq), std::string(argument.substr(eq + 1)));
    }
    return std::nullopt;
}

// The whole text as a float ("nan" and "inf" included), or nothing.
std::optional<double> parse_double(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end check is what rejects
    // "1.5x", of which it would read only 1.5.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

int run_error(std::span<const std::string_view> args) {
    // The code plus whole option pairs makes an odd count: one option gives 3 arguments, and 2 or
    // 4 mean that an option lacks its argument. This also keeps args[i + 1] in range in the loop.
    if (args.empty() || args.size() % 2 == 0) return usage(error_usage);
    auto e = ApiError::from_code(vozira_shared::error::ErrorCode::unchecked(args[0]));
    for (std::size_t i = 1; i < args.size(); i += 2) {
        auto next = apply_option(std::move(e), args[i], args[i + 1]);
        if (!next) return usage(error_usage);
        // The error was moved into apply_option, so it must be refilled before the next round or
        // the printing uses it.
        e = *std::move(next);
    }
    std::cout << vozira_shared::json::write_text(e) << '\n' << e.display_text() << '\n';
    return 0;
}

int run_snap(std::span<const std::string_view> args) {
    // A wrong count leaves both numbers empty, so it ends in the same usage message as text that
    // is no number.
    auto price = args.size() == 2 ? parse_double(args[0]) : std::nullopt;
    auto tick = args.size() == 2 ? parse_double(args[1]) : std::nullopt;
    if (!price || !tick) return usage("snap PRICE TICK");
    auto snapped = vozira_shared::utils::snap_to_tick_size(*price, *tick);
    std::string out = "none";
    if (snapped) {
        out.clear();
        vozira_shared::json::append_float_form(out, *snapped);
    }
    std::cout << out << '\n';
    return 0;
}

int run_date(std::span<const std::string_view> args) {
    if (args.size() != 1) return usage("date TEXT");
    std::cout << vozira_shared::utils::normalize_date_only(args[0]).value_or("none") << '\n';
    return 0;
}

}  // namespace wirecheck
