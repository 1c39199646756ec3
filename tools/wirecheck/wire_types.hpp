#pragma once
// The wire types wirecheck knows, by name, each with its three round trips.

#include <span>
#include <string>
#include <string_view>

#include "shared/json/read_error.hpp"
#include "shared/utils/result.hpp"

namespace wirecheck {

using Outcome = vozira_shared::Result<std::string, vozira_shared::json::ReadError>;

struct WireType {
    std::string_view name;
    Outcome (*read_text)(std::string_view input);   // text -> record -> compact text
    Outcome (*read_value)(std::string_view input);  // text -> value -> record -> compact text
    Outcome (*to_value)(std::string_view input);    // text -> record -> value -> text
};

std::span<const WireType> wire_types();
const WireType* find_wire_type(std::string_view name);
Outcome parse_and_write(std::string_view input);

}  // namespace wirecheck
