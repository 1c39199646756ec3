#pragma once
// The pages' generated module ("@/shared/events.generated") written from the boundary:
// the declarations of every described type, the command functions, the event topics and
// kinds with their members and latency paths, and the error codes the pages localise.

#include <string>

#include "shared/json/describe.hpp"
#include "tools/vk-typegen/boundary.hpp"

namespace vk_typegen {

// The module of pending records the generated module takes those shapes from.
inline constexpr std::string_view pending_module = "./pendingRecords";

// The declaration of one described type, with its documentation as comments.
std::string declaration(const vozira_shared::json::describe::NamedTypeDescription& type);

// The whole module. Two described types of one name must declare the same shape; it is
// then declared once, and a conflict throws std::logic_error naming the type.
std::string page_module(const Boundary& boundary);

}  // namespace vk_typegen
