#pragma once
// The adapter kinds a broker connection's worker can speak.

#include <string>

#include "shared/json/codec.hpp"

namespace vozira_kelvo::domain::broker_dm {

enum class OstrelKind { cqg, ctp, tt };

constexpr vozira_shared::json::EnumTable<OstrelKind, 3> wire_table(OstrelKind) {
    return {"OstrelKind", {"cqg", "ctp", "tt"}, {"Cqg", "Ctp", "Tt"}};
}

// The kind's wire string, as logs and messages name it ("cqg").
inline std::string kind_name(OstrelKind kind) { return std::string(vozira_shared::json::wire_string(kind)); }

}  // namespace vozira_kelvo::domain::broker_dm
