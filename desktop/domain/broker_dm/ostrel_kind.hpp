#pragma once
// The adapter kinds a broker connection's worker can speak.

#include "shared/json/codec.hpp"

namespace vozira_kelvo::domain::broker_dm {

enum class OstrelKind { cqg, ctp, tt };

constexpr vozira_shared::json::EnumTable<OstrelKind, 3> wire_table(OstrelKind) {
    return {"OstrelKind", {"cqg", "ctp", "tt"}, {"Cqg", "Ctp", "Tt"}};
}

}  // namespace vozira_kelvo::domain::broker_dm
