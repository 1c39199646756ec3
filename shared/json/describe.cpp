/*
 * Builds the description values that the templates in the header nest into one another, hashes the
 * identities that keep types of one name apart, and turns a finished description into text by
 * recursion.
 */
#include "shared/json/describe.hpp"

namespace vozira_shared::json::describe {

std::uint64_t identity_hash(std::string_view name, std::string_view cpp_type) {
    // FNV-1a: stable across runs and builds, so the set's order is too.
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&](std::string_view text) {
        for (unsigned char c : text) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
    };
    mix(name);
    // The zero byte marks where the name ends; without it "ab" with "c" would hash like "a" with
    // "bc". The explicit length keeps it, as a bare "\0" would convert to an empty view.
    mix(std::string_view("\0", 1));
    mix(cpp_type);
    return hash;
}

TypeDescription described(TypeDescription::Kind kind, std::string name, TypeIdentity identity,
                          std::vector<TypeDescription> inner) {
    TypeDescription type;
    type.kind = kind;
    type.name = std::move(name);
    type.identity = std::move(identity);
    type.inner = std::move(inner);
    return type;
}

TypeDescription primitive(std::string_view name) {
    return described(TypeDescription::Kind::primitive, std::string(name));
}

TypeDescription wrapped(TypeDescription::Kind kind, std::vector<TypeDescription> inner) {
    return described(kind, {}, {}, std::move(inner));
}

std::string notation(const TypeDescription& type) {
    using Kind = TypeDescription::Kind;
    switch (type.kind) {
        case Kind::primitive: return type.name;
        // inner is indexed unchecked: nullable and list need one entry, map two.
        case Kind::nullable: return "nullable " + notation(type.inner[0]);
        case Kind::list: return "list of " + notation(type.inner[0]);
        case Kind::map: return "map " + notation(type.inner[0]) + " to " + notation(type.inner[1]);
        // The hash is left out, so two types of one name read alike here.
        case Kind::reference:
        case Kind::pending: return type.identity.name;
        case Kind::any: return "any JSON";
        case Kind::unit: return "null";
    }
    return {};
}

}  // namespace vozira_shared::json::describe
