/*
 * Builds the endpoint that releases come from: a host, an optional port, a public key and an
 * optional extra CA file. One variant is fixed by build constants; the other is read from
 * environment variables and registered when its host variable is set. base_url turns either into
 * an https address.
 */
#include "desktop/services/general_services/release_endpoint.hpp"

#include <charconv>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "shared/utils/ascii.hpp"

namespace vozira_kelvo::services::general_services {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = vozira_shared::utils::to_ascii_lower(c);
    return out;
}

}  // namespace

ReleaseEndpoint ReleaseEndpoint::of_build() { return {lower(VK_RELEASE_HOST), std::nullopt, VK_UPDATE_PUBLIC_KEY, std::nullopt}; }

std::optional<ReleaseEndpoint> ReleaseEndpoint::from_test_environment() {
    const auto address = variable("VOZIRA_TEST_RELEASE_HOST");
    if (address.empty()) return std::nullopt;
    ReleaseEndpoint endpoint{lower(address), std::nullopt, variable("VOZIRA_TEST_UPDATE_PUBLIC_KEY"), std::nullopt};
    // Example: LOCALHOST:8443 gives host localhost and port 8443. Lowercasing keeps the length, so
    // the colon's position also fits the host. A number too large for 16 bits leaves the port
    // unset.
    if (const auto colon = address.rfind(':'); colon != std::string::npos) {
        std::uint16_t port = 0;
        const auto digits = std::string_view(address).substr(colon + 1);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), port).ec == std::errc()) endpoint.port = port;
        endpoint.host.resize(colon);
    }
    if (auto ca = variable("VOZIRA_TEST_RELEASE_CA"); !ca.empty()) endpoint.extra_ca_file = ca;
    return endpoint;
}

void register_test_release_endpoint(app::StateRegistry& registry) {
    if (auto endpoint = ReleaseEndpoint::from_test_environment())
        registry.manage(std::make_shared<ReleaseEndpoint>(std::move(*endpoint)));
}

std::string ReleaseEndpoint::base_url() const {
    return "https://" + host + (port ? ":" + std::to_string(*port) : "") + "/";
}

}  // namespace vozira_kelvo::services::general_services
