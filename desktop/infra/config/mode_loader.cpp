/*
 * Turns two environment variables into a filled ModeConfig, or into a message with its cause.
 * Control runs from the mode word through its character check, the choice of folder and the file
 * read to the parse, and the first failure ends it. The parse walks a yaml-cpp tree: read_mapping
 * hands each known key's value to a small reader that fills one member, and readers nest for inner
 * mappings. Bad input at any depth throws ManifestError, which parse_mode_config turns into text.
 * A missing key is no error and leaves the member's default.
 */
#include "desktop/infra/config/mode_loader.hpp"

#include <glib.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include "shared/utils/regular_file.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::infra::config {

using vozira_shared::Result;
namespace fs = std::filesystem;

namespace {

// A malformed manifest: thrown inside the parse and turned into its cause text.
struct ManifestError {
    std::string text;
};

std::string where(const YAML::Node& node) {
    const auto mark = node.Mark();
    if (mark.is_null()) return "";
    return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

std::string kind_of(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Scalar: return "string \"" + node.Scalar() + "\"";
        case YAML::NodeType::Sequence: return "sequence";
        case YAML::NodeType::Map: return "map";
        // Null nodes land here, for example an empty value where a boolean is wanted.
        default: return "unit value";
    }
}

// Always throws, which is why read_boolean can end with it and return nothing after it.
[[noreturn]] void wrong_kind(const YAML::Node& node, std::string_view expected) {
    throw ManifestError{"invalid type: " + kind_of(node) + ", expected " + std::string(expected) + where(node)};
}

// Text members take any scalar as written; an empty value is the empty text.
std::string read_text(const YAML::Node& node) {
    if (node.IsNull()) return "";
    if (!node.IsScalar()) wrong_kind(node, "a string");
    return node.Scalar();
}

// An empty value is an empty list, but a lone scalar is refused and not taken as a list of one.
std::vector<std::string> read_texts(const YAML::Node& node) {
    std::vector<std::string> out;
    if (node.IsNull()) return out;
    if (!node.IsSequence()) wrong_kind(node, "a sequence");
    for (const auto& item : node) out.push_back(read_text(item));
    return out;
}

// A YAML 1.2 core boolean; anything else, an empty value included, is refused.
bool read_boolean(const YAML::Node& node) {
    static constexpr std::array<std::string_view, 3> yes{"true", "True", "TRUE"};
    static constexpr std::array<std::string_view, 3> no{"false", "False", "FALSE"};
    // yaml-cpp gives quoted scalars the tag "!", so a quoted "true" is text and is refused, while
    // a plain true passes. Words such as yes or on are refused too.
    if (node.IsScalar() && node.Tag() != "!") {
        const std::string& s = node.Scalar();
        if (std::find(yes.begin(), yes.end(), s) != yes.end()) return true;
        if (std::find(no.begin(), no.end(), s) != no.end()) return false;
    }
    wrong_kind(node, "a boolean");
}

// Visits the members of a mapping: each known key (or its alias) may appear once; unknown
// keys are passed over whatever their value. An empty value reads as an empty mapping.
using MemberReader = std::function<void(const YAML::Node& value)>;
// The reader captures the record being filled by reference, so a member list must not outlive that
// record.
struct KnownMember {
    std::string_view key;
    std::string_view alias;  // empty when the member has none
    MemberReader read;
};

void read_mapping(const YAML::Node& node, std::string_view record, const std::vector<KnownMember>& members) {
    if (node.IsNull()) return;
    // `record` serves only the message, as the expected kind.
    if (!node.IsMap()) wrong_kind(node, record);
    // Holds main keys, never aliases, so "mode_id" and "tenant_id" in one mapping count as a
    // duplicate although their spellings differ.
    std::set<std::string_view> seen;
    for (const auto& entry : node) {
        // A sequence or mapping used as a key cannot name a member.
        if (!entry.first.IsScalar()) continue;
        const std::string& key = entry.first.Scalar();
        for (const auto& member : members) {
            if (key != member.key && key != member.alias) continue;
            // Checked before the reader runs, so a second value never overwrites the first.
            if (!seen.insert(member.key).second) throw ManifestError{"duplicate field `" + key + "`" + where(entry.first)};
            member.read(entry.second);
        }
    }
}

Brand read_brand(const YAML::Node& node) {
    Brand brand;
    read_mapping(node, "struct Brand",
                 {{"name", "", [&](const YAML::Node& v) { brand.name = read_text(v); }},
                  {"product_name", "", [&](const YAML::Node& v) { brand.product_name = read_text(v); }},
                  {"logo", "", [&](const YAML::Node& v) { brand.logo = read_text(v); }}});
    return brand;
}

Feature read_feature(const YAML::Node& node) {
    Feature feature;
    read_mapping(node, "struct Feature", {{"available", "", [&](const YAML::Node& v) { feature.available = read_boolean(v); }}});
    return feature;
}

// Unlike read_mapping, takes any scalar key, since the feature names are data. An empty value for
// a feature gives one that is not available.
std::map<std::string, Feature> read_features(const YAML::Node& node) {
    std::map<std::string, Feature> out;
    if (node.IsNull()) return out;
    if (!node.IsMap()) wrong_kind(node, "a map");
    for (const auto& entry : node) {
        const std::string name = read_text(entry.first);
        // emplace keeps the first entry and reports the clash, which becomes an error here. The
        // value is read before that, so a bad value in the duplicate is reported first.
        if (!out.emplace(name, read_feature(entry.second)).second)
            throw ManifestError{"duplicate entry `" + name + "`" + where(entry.first)};
    }
    return out;
}

ModeConfig read_mode_config(const YAML::Node& root) {
    ModeConfig mode;
    // read_mapping accepts an empty node, so without this line an empty file would load as a mode
    // with every member at its default.
    if (root.IsNull()) wrong_kind(root, "struct ModeConfig");  // an empty document holds no mapping
    read_mapping(root, "struct ModeConfig",
                 {{"mode_id", "tenant_id", [&](const YAML::Node& v) { mode.mode_id = read_text(v); }},
                  {"mode_type", "tenant_type", [&](const YAML::Node& v) { mode.mode_type = read_text(v); }},
                  {"access_mode", "", [&](const YAML::Node& v) { mode.access_mode = read_text(v); }},
                  {"brand", "", [&](const YAML::Node& v) { mode.brand = read_brand(v); }},
                  {"brokers", "", [&](const YAML::Node& v) { mode.brokers = read_texts(v); }},
                  {"cqg_preload_roots", "", [&](const YAML::Node& v) { mode.cqg_preload_roots = read_texts(v); }},
                  {"features", "", [&](const YAML::Node& v) { mode.features = read_features(v); }}});
    return mode;
}

// The variable's trimmed, lower-cased value; absent when unset, not UTF-8 or blank.
std::optional<std::string> usable_word(const char* value) {
    // getenv gives null for an unset variable. The length -1 means the text ends at its NUL;
    // validation comes first because g_utf8_strdown expects UTF-8.
    if (!value || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
    const auto trimmed = vozira_shared::utils::trim_white_space(value);
    if (trimmed.empty()) return std::nullopt;
    // GLib allocates the lowered copy, and the unique_ptr frees it with g_free even if making the
    // string throws.
    std::unique_ptr<gchar, decltype(&g_free)> lower(g_utf8_strdown(trimmed.data(), static_cast<gssize>(trimmed.size())),
                                                     &g_free);
    return std::string(lower.get());
}

// With neither a dot nor a slash allowed, "../x" cannot become part of the file path. Capitals are
// missing from the set because the word arrives lower-cased.
bool is_safe_word(std::string_view word) {
    return !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") == std::string_view::npos;
}

// The error_code form does not throw: a folder that cannot be examined counts as missing.
bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Picks by the folder's existence, not by the manifest in it: once a folder is chosen, a missing
// manifest is not looked for in the others.
std::optional<fs::path> chosen_folder(const app::AppPaths* paths) {
    std::optional<fs::path> resource_candidate;
    if (paths && paths->resource_dir) {
        for (const char* sub : {"_up_/config/modes", "config/modes"}) {
            if (path_exists(*paths->resource_dir / sub)) {
                resource_candidate = *paths->resource_dir / sub;
                break;
            }
        }
    }
    // Required even when a resource folder was found: without an executable path that has a
    // parent, the result is empty. With no `paths`, the running process is asked.
    const auto executable = paths ? paths->executable : app::AppPaths::of_this_process().executable;
    if (!executable || !executable->has_parent_path()) return std::nullopt;
    const fs::path exe_dir = executable->parent_path();

    if (resource_candidate && path_exists(*resource_candidate)) return resource_candidate;
    // The order is the priority. The "../Resources" pair is where a macOS application bundle keeps
    // its data, next to the folder of the executable.
    const std::array<fs::path, 4> candidates{exe_dir / "_up_/config/modes", exe_dir / "config/modes",
                                             exe_dir / "../Resources/_up_/config/modes",
                                             exe_dir / "../Resources/config/modes"};
    for (const auto& candidate : candidates)
        if (path_exists(candidate)) return candidate;
    // Nothing exists, yet a path is returned, so that the read fails afterwards with a message
    // naming the place that was tried.
    return candidates.front();
}

// A manifest is a few kilobytes of YAML; a megabyte is far beyond any real one.
constexpr std::size_t manifest_size_limit = 1024 * 1024;

Result<std::string, vozira_shared::utils::FileReadFailure> read_utf8_file(const fs::path& file) {
    auto body = vozira_shared::utils::read_regular_file(file, manifest_size_limit);
    if (!body) return body;
    // With a length given, GLib also refuses NUL bytes. An empty file passes here and is refused
    // by the parse.
    if (!g_utf8_validate(body->data(), static_cast<gssize>(body->size()), nullptr))
        return vozira_shared::utils::FileReadFailure{"stream did not contain valid UTF-8"};
    return std::move(body).value();
}

}  // namespace

// A value that is blank or not UTF-8 falls through to the next source, so " Prod " gives "prod"
// and "  " moves on to the tenant variable. A word with forbidden characters does not fall
// through; the load refuses it.
std::string mode_word(const char* mode_value, const char* tenant_value) {
    if (auto word = usable_word(mode_value)) return *word;
    if (auto word = usable_word(tenant_value)) return *word;
    return "zelk";
}

Result<ModeConfig, std::string> parse_mode_config(std::string_view text) {
    try {
        // The tree and the temporary string end with this call; the returned record owns copies of
        // its texts.
        return read_mode_config(YAML::Load(std::string(text)));
    } catch (const ManifestError& e) {
        return e.text;
    } catch (const YAML::Exception& e) {
        return std::string(e.what());
    }
}

Result<ModeConfig, ModeLoadFailure> ModeLoader::load_from_env(const app::AppPaths* paths) {
    const std::string word = mode_word(std::getenv(mode_variable), std::getenv(tenant_variable));
    // Must precede the building of the file name, which uses the word unchanged.
    if (!is_safe_word(word)) return ModeLoadFailure{"Invalid mode name", std::nullopt};
    const std::string file_name = word + ".yaml";

    const auto folder = chosen_folder(paths);
    if (!folder) return ModeLoadFailure{"Unable to resolve mode config directory", std::nullopt};
    const fs::path file = *folder / file_name;

    auto text = read_utf8_file(file);
    // The message carries the place and the cause stays separate, so failure_text shows the first
    // alone.
    if (!text) return ModeLoadFailure{"Failed to read mode config at " + file.string(), text.error().reason};
    auto mode = parse_mode_config(*text);
    if (!mode) return ModeLoadFailure{"Failed to parse mode config file " + file_name, mode.error()};
    return std::move(mode).value();
}

}  // namespace vozira_kelvo::infra::config
