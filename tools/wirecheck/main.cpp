// wirecheck: reads and writes any wire record from the command line.
//
//   wirecheck read-text TYPE    JSON text on stdin -> the record as compact JSON
//   wirecheck read-value TYPE   the same through the in-memory JSON value
//   wirecheck to-value TYPE     the record written into a JSON value (keys sorted)
//   wirecheck parse             any JSON -> the value written back
//   wirecheck error CODE [--var NAME=VALUE]... [--msg MESSAGE] [--key KEY]
//                               the coded error's JSON and display text
//   wirecheck snap PRICE TICK   the price on the tick grid, or "none"
//   wirecheck date TEXT         the date as YYYY-MM-DD, or "none"
//   wirecheck read-price        a price-event body (envelope or bare price) -> the envelope
//   wirecheck normalize TICK    a price record -> the record with its prices on the tick grid
//   wirecheck validate CODE     a strategy contract -> "ok", or the ApiError of CODE (exit 1)
//
// A failed read prints "error: " and the reader error's full text, and exits with 1.

#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tools/wirecheck/model_verbs.hpp"
#include "tools/wirecheck/utility_verbs.hpp"
#include "tools/wirecheck/wire_types.hpp"

namespace {

using vozira_shared::json::ReadError;

int usage() {
    std::cerr << "usage: wirecheck read-text TYPE | read-value TYPE | to-value TYPE | parse"
                 " | error CODE [OPTION]... | snap PRICE TICK | date TEXT"
                 " | read-price | normalize TICK | validate CODE\n"
                 "TYPE is one of:";
    for (const auto& t : wirecheck::wire_types()) std::cerr << ' ' << t.name;
    std::cerr << '\n';
    return 2;
}

int print(const wirecheck::Outcome& outcome) {
    if (!outcome.ok()) {
        std::cout << "error: " << outcome.error().full_text() << '\n';
        return 1;
    }
    std::cout << outcome.value() << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string verb = argv[1];
    const std::vector<std::string_view> args(argv + 2, argv + argc);
    if (verb == "error") return wirecheck::run_error(args);
    if (verb == "snap") return wirecheck::run_snap(args);
    if (verb == "date") return wirecheck::run_date(args);

    std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};

    if (verb == "parse" && argc == 2) return print(wirecheck::parse_and_write(input));
    if (verb == "read-price" && argc == 2) return print(wirecheck::read_price(input));
    if (verb == "normalize" && argc == 3) return print(wirecheck::normalize(argv[2], input));
    if (verb == "validate" && argc == 3) return wirecheck::run_validate(argv[2], input);
    if (argc != 3) return usage();
    const auto* type = wirecheck::find_wire_type(argv[2]);
    if (!type) return usage();
    if (verb == "read-text") return print(type->read_text(input));
    if (verb == "read-value") return print(type->read_value(input));
    if (verb == "to-value") return print(type->to_value(input));
    return usage();
}
