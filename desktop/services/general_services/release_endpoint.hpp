#pragma once
// Where program releases come from and who signs them: the one release host the release
// commands fetch from and the public key that every downloaded artefact must be signed
// with. The program takes both from its build; vk-cmdhost and the test host take a test
// endpoint from the environment when one is named there, before the services are built.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/app/state_registry.hpp"

namespace vozira_kelvo::services::general_services {

struct ReleaseEndpoint {
    std::string host;                          // lower case
    std::optional<std::uint16_t> port;         // only where the pages must reach a test server
    std::string update_public_key;             // minisign's base64 key line
    std::optional<std::filesystem::path> extra_ca_file;  // trusted besides the system's store

    // The build's constants (VK_RELEASE_HOST, VK_UPDATE_PUBLIC_KEY).
    static ReleaseEndpoint of_build();
    // VOZIRA_TEST_RELEASE_HOST ("host" or "host:port"), VOZIRA_TEST_RELEASE_CA (a PEM file)
    // and VOZIRA_TEST_UPDATE_PUBLIC_KEY; none without a host.
    static std::optional<ReleaseEndpoint> from_test_environment();

    // "https://host[:port]/": the pages build the release list's address on it.
    std::string base_url() const;
};

// For vk-cmdhost and the test host: keeps the test endpoint the environment names, if any,
// so that the services built afterwards fetch from it.
void register_test_release_endpoint(app::StateRegistry& registry);

}  // namespace vozira_kelvo::services::general_services
