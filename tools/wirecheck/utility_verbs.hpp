#pragma once
// wirecheck's verbs for the shared utilities: coded errors, tick snapping and dates.
// Each takes the arguments after its verb and returns the exit status (2 on bad usage).

#include <span>
#include <string_view>

namespace wirecheck {

// error CODE [--var k=v]... [--msg M] [--key K]: the error's JSON, then its display text.
// The options are applied in the order given.
int run_error(std::span<const std::string_view> args);

// snap PRICE TICK: the snapped price, or "none".
int run_snap(std::span<const std::string_view> args);

// date TEXT: the normalised date, or "none".
int run_date(std::span<const std::string_view> args);

}  // namespace wirecheck
