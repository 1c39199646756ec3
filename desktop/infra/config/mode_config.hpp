/*
 * Plain value types for one mode's settings, each carrying a table that pairs its members with
 * their JSON names. ModeConfig nests the other two, so its table relies on theirs. The YAML
 * reading in mode_loader.cpp keeps its own list of keys, so a new member has to be added in both
 * places.
 */
#pragma once
// ModeConfig: the mode manifest of a run. Its mode_id and mode_type decide the mode; the
// rest passes unchanged to the web user interface, in the JSON form these descriptors give
// (every member always written, aliases never).

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "shared/json/codec.hpp"

namespace vozira_kelvo::infra::config {

struct Feature {
    // Stays false when the manifest's entry for the feature is empty or lacks this key.
    bool available = false;

    friend bool operator==(const Feature&, const Feature&) = default;
    static constexpr std::string_view wire_name = "Feature";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        // The name is part of the JSON form, so renaming the C++ member must leave the text alone.
        return std::tuple{member("available", &Feature::available, Read::required)};
    }
};

// Its texts stay empty where the manifest omits them; the loader does not treat that as an error.
struct Brand {
    std::string name;
    std::string product_name;
    std::string logo;

    friend bool operator==(const Brand&, const Brand&) = default;
    static constexpr std::string_view wire_name = "Brand";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = Brand;
        return std::tuple{member("name", &T::name, Read::required), member("product_name", &T::product_name, Read::required),
                          member("logo", &T::logo, Read::required)};
    }
};

struct ModeConfig {
    // The loader also accepts this and mode_type under their "tenant_" keys; the JSON table below
    // has just the one name.
    std::string mode_id;
    std::string mode_type;
    std::string access_mode;
    Brand brand;
    std::vector<std::string> brokers;
    std::vector<std::string> cqg_preload_roots;
    // Keyed by feature name and therefore iterated in name order, not in the manifest's order.
    std::map<std::string, Feature> features;

    friend bool operator==(const ModeConfig&, const ModeConfig&) = default;
    static constexpr std::string_view wire_name = "ModeConfig";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = ModeConfig;
        return std::tuple{member("mode_id", &T::mode_id, Read::required),
                          member("mode_type", &T::mode_type, Read::required),
                          member("access_mode", &T::access_mode, Read::required),
                          member("brand", &T::brand, Read::required),
                          member("brokers", &T::brokers, Read::required),
                          member("cqg_preload_roots", &T::cqg_preload_roots, Read::required),
                          member("features", &T::features, Read::required)};
    }
};

}  // namespace vozira_kelvo::infra::config
