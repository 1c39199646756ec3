#pragma once
// Everything that crosses the boundary between the desktop program and its pages, taken
// from the program's own tables: the command table's arguments and results, the event
// catalogue's families and topics, the wire records the pages read beyond those, and the
// error catalogue's codes and actions.

#include <string>
#include <vector>

#include "desktop/domain/events_dm/event_catalogue.hpp"
#include "shared/json/describe.hpp"

namespace vk_typegen {

struct CommandDeclaration {
    std::string name;
    bool synchronous = false;
    struct Argument {
        std::string key;
        bool optional = false;
        vozira_shared::json::describe::TypeDescription type;
    };
    std::vector<Argument> arguments;
    vozira_shared::json::describe::TypeDescription result;
};

struct Boundary {
    vozira_shared::json::describe::TypeDescriptionSet types;
    std::vector<CommandDeclaration> commands;  // in the table's order
    std::vector<std::string> families;         // the event unions' names
    std::vector<std::string> topic_enums;      // the topic enumerations' names
    std::vector<vozira_kelvo::domain::events_dm::KindRoute> routes;
    std::vector<std::string> error_codes;
    std::vector<std::string> error_actions;
};

Boundary program_boundary();

}  // namespace vk_typegen
