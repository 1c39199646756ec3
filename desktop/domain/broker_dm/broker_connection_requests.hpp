/*
 * Plain records, each with a table that ties its JSON keys to its fields, so the shared codec can
 * read them without parsing code here. The tables settle which keys must be present and which
 * values are secret.
 */
#pragma once
// What the pages send to create a broker connection, save its password or name one. The
// password is a secret: debug texts mask it and read failures never echo it. Checks of
// the values (a supported adapter kind, a host and a port) are the service's.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "desktop/domain/broker_dm/ostrel_kind.hpp"
#include "desktop/domain/general_dm/settings_dm.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"

namespace vozira_kelvo::domain::broker_dm {

struct BrokerConnectionCreateRequest {
    // Value-initialised, which is cqg, the first enumerator. The key is required when read, so a
    // request that omits it is not quietly taken as cqg.
    OstrelKind adapter_kind{};
    std::string display_name;
    std::string broker_username;
    std::string broker_password;
    // The one key that may be left out: the field then stays empty, and the request still reads,
    // so code using it must handle a missing endpoint.
    std::optional<vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint> api_endpoint;
    general_dm::AppEnvironment environment{};

    static constexpr std::string_view wire_name = "BrokerConnectionCreateRequest";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::secret_member, vozira_shared::json::Read;
        using T = BrokerConnectionCreateRequest;
        // A new field needs an entry here too, or the codec does not know it. The password must
        // stay a secret_member to keep its masking.
        return std::tuple{member("adapter_kind", &T::adapter_kind, Read::required),
                          member("display_name", &T::display_name, Read::required),
                          member("broker_username", &T::broker_username, Read::required),
                          secret_member("broker_password", &T::broker_password, Read::required),
                          member("api_endpoint", &T::api_endpoint, Read::defaulted),
                          member("environment", &T::environment, Read::required)};
    }
};

// Carries the new password and the id of the connection it belongs to; there is no field for a
// changed user name or endpoint.
struct BrokerConnectionCredentialsUpdateRequest {
    std::string connection_id;
    std::string broker_password;

    static constexpr std::string_view wire_name = "BrokerConnectionCredentialsUpdateRequest";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::secret_member, vozira_shared::json::Read;
        using T = BrokerConnectionCredentialsUpdateRequest;
        return std::tuple{member("connection_id", &T::connection_id, Read::required),
                          secret_member("broker_password", &T::broker_password, Read::required)};
    }
};

// A record with one field, so the argument is an object such as {"connection_id": "a1"} rather
// than a bare string.
struct BrokerConnectionIdRequest {
    std::string connection_id;

    static constexpr std::string_view wire_name = "BrokerConnectionIdRequest";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        return std::tuple{member("connection_id", &BrokerConnectionIdRequest::connection_id, Read::required)};
    }
};

}  // namespace vozira_kelvo::domain::broker_dm
