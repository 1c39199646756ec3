#pragma once
// wirecheck's verbs for the wire model's own operations: the price-event reader, the
// snapping of a price record to a tick size, and strategy-contract validation.

#include <string_view>

#include "tools/wirecheck/wire_types.hpp"

namespace wirecheck {

// read-price: a price-event body, read as the desktop's listener reads it (envelope or
// bare price), written back as an envelope.
Outcome read_price(std::string_view input);

// normalize TICK: a price record, its prices snapped to the tick size given as a JSON
// number, written back.
Outcome normalize(std::string_view tick, std::string_view input);

// validate CODE: a strategy contract, read as the desktop's commands read it; prints "ok"
// and returns 0, or prints the error as JSON and returns 1 (also for a contract that
// does not read, then with "error: " and the reader's text).
int run_validate(std::string_view code, std::string_view input);

}  // namespace wirecheck
