#pragma once
// Descriptions of the records and enumerations that cross the boundary to the pages, built
// from the very descriptors the codec reads and writes by (`wire_members()`, `wire_table`,
// `wire_kinds`), so that a description cannot drift from the wire form. The pages'
// declarations are written from them.
//
//   TypeDescriptionSet set;
//   TypeDescription order = describe_type<Order>(set);  // a named reference; `set` now holds
//                                                      // Order and every type it names

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

#include "shared/json/codec.hpp"

namespace vozira_shared::json::describe {

// A described type's name with a hash of that name and of the C++ type defining it: two
// types of one name (the wire model's OptionKind and the pricing engine's) stay apart.
// Identities order by name first, then by hash.
struct TypeIdentity {
    std::string name;
    std::uint64_t hash = 0;
    friend auto operator<=>(const TypeIdentity&, const TypeIdentity&) = default;
};

struct TypeDescription {
    enum class Kind {
        primitive,  // `name` is u8, u16, u32, u64, i8, i16, i32, i64, f32, f64, bool or string
        nullable,   // inner[0] or null
        list,       // of inner[0]
        map,        // from inner[0] (string) to inner[1]
        reference,  // to the described type `identity`
        pending,    // a record named `identity.name` whose description arrives with its service
        any,        // any JSON value
        unit,       // a result without a value: null
    };
    Kind kind = Kind::unit;
    std::string name;  // the primitive kind
    TypeIdentity identity;
    std::vector<TypeDescription> inner;

    friend bool operator==(const TypeDescription&, const TypeDescription&) = default;
};

struct MemberDescription {
    std::string name;  // as it travels; empty for the content of an adjacently tagged variant
    std::string doc;
    bool optional = false;  // the wire form may lack the member
    TypeDescription type;
};

// One variant: its wire string and its content, which is nothing (a unit variant), one
// unnamed member (adjacent tagging) or named members beside the tag (internal tagging).
struct VariantDescription {
    std::string wire;
    std::string doc;
    std::vector<MemberDescription> content;
};

struct NamedTypeDescription {
    enum class Shape { record, unit_enumeration, adjacently_tagged, internally_tagged, alias };
    TypeIdentity identity;
    std::string doc;
    Shape shape = Shape::record;
    std::string tag_key;      // tagged enumerations: the member holding the variant's wire string
    std::string content_key;  // adjacent tagging: the member holding the content
    std::vector<MemberDescription> members;    // a record's, in declaration order
    std::vector<VariantDescription> variants;  // an enumeration's, in declaration order
    std::vector<TypeDescription> aliased;      // an alias: the one type it names
    bool latency_record = false;  // a record of latency marks (see below)
};

// The one rule for 64-bit integers at the boundary: the program writes every integer as a
// JSON number, and the pages declare and receive every one of them, u64 included, as a plain
// number. A number is exact up to 2^53, and no 64-bit value that crosses comes near it:
// epoch milliseconds (the latency marks) stay below it until the year 287396, and sequence
// numbers, counters and time-outs are far smaller. Plain numbers also keep every event
// writable as JSON text, as the pages' stream workers receive their batches.
//
// A latency record (`latency_record`) is where the pages measure the pipeline: the pages'
// event bridge finds it at the latency paths the declarations list, keeps each mark that is
// a whole number (null stays null, anything else goes) and stamps its arrival.
template <class T>
constexpr bool is_latency_record() {
    if constexpr (requires { T::latency_record; }) return T::latency_record;
    else return false;
}

// Every type described so far, each once, ordered by identity. A type's entry is reserved
// (empty) before its description is built, so types that name each other end the recursion.
class TypeDescriptionSet {
public:
    // True when `identity` was not in the set yet and is now reserved.
    bool reserve(const TypeIdentity& identity) { return entries_.try_emplace(identity).second; }
    void complete(NamedTypeDescription description) {
        auto identity = description.identity;
        entries_[identity] = std::move(description);
    }
    const std::map<TypeIdentity, std::optional<NamedTypeDescription>>& entries() const { return entries_; }
    const NamedTypeDescription* find(const TypeIdentity& identity) const {
        auto found = entries_.find(identity);
        return found == entries_.end() || !found->second ? nullptr : &*found->second;
    }
    // Pending records (see pending_record.hpp) are known by name only.
    void note_pending(std::string name) { pending_.insert(std::move(name)); }
    const std::set<std::string>& pending() const { return pending_; }

private:
    std::map<TypeIdentity, std::optional<NamedTypeDescription>> entries_;
    std::set<std::string> pending_;
};

std::uint64_t identity_hash(std::string_view name, std::string_view cpp_type);

template <class T>
TypeIdentity identity_of(std::string_view name) {
    return {std::string(name), identity_hash(name, typeid(T).name())};
}

TypeDescription described(TypeDescription::Kind kind, std::string name = {}, TypeIdentity identity = {},
                          std::vector<TypeDescription> inner = {});
TypeDescription primitive(std::string_view name);
TypeDescription wrapped(TypeDescription::Kind kind, std::vector<TypeDescription> inner);

// The description of T by its shape; a described type is a named reference, added to the
// set with everything it names the first time it is met.
template <class T>
struct Describe;

template <class T>
TypeDescription describe_type(TypeDescriptionSet& set) {
    return Describe<T>::type(set);
}

template <class T>
    requires(requires { Codec<T>::expected; } && (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>))
struct Describe<T> {
    static TypeDescription type(TypeDescriptionSet&) {
        if constexpr (std::is_same_v<T, bool>) return primitive("bool");
        else if constexpr (std::is_same_v<T, std::string>) return primitive("string");
        else return primitive(Codec<T>::expected);  // i32, u64, f32, f64, …
    }
};

template <>
struct Describe<JsonValue> {
    static TypeDescription type(TypeDescriptionSet&) { return described(TypeDescription::Kind::any); }
};

template <>
struct Describe<std::monostate> {
    static TypeDescription type(TypeDescriptionSet&) { return described(TypeDescription::Kind::unit); }
};

template <class X>
struct Describe<std::optional<X>> {
    static TypeDescription type(TypeDescriptionSet& set) {
        return wrapped(TypeDescription::Kind::nullable, {describe_type<X>(set)});
    }
};

// A record kept shared is described as the record it points to.
template <class X>
struct Describe<std::shared_ptr<const X>> {
    static TypeDescription type(TypeDescriptionSet& set) { return describe_type<X>(set); }
};

template <class X>
struct Describe<std::vector<X>> {
    static TypeDescription type(TypeDescriptionSet& set) {
        return wrapped(TypeDescription::Kind::list, {describe_type<X>(set)});
    }
};

template <class X>
struct Describe<std::map<std::string, X>> {
    static TypeDescription type(TypeDescriptionSet& set) {
        return wrapped(TypeDescription::Kind::map, {primitive("string"), describe_type<X>(set)});
    }
};

template <class T>
std::string type_doc() {
    if constexpr (requires { T::wire_doc; }) return std::string(T::wire_doc);
    else return {};
}

// A reference to a named type whose full description `named` builds.
template <class T, class Named>
TypeDescription named_reference(TypeDescriptionSet& set, std::string_view name, Named named) {
    auto identity = identity_of<T>(name);
    if (set.reserve(identity)) {
        NamedTypeDescription description = named();
        description.identity = identity;
        set.complete(std::move(description));
    }
    return described(TypeDescription::Kind::reference, {}, identity);
}

template <WireRecord T>
NamedTypeDescription describe_record(TypeDescriptionSet& set) {
    NamedTypeDescription d;
    d.doc = type_doc<T>();
    d.latency_record = is_latency_record<T>();
    std::apply(
        [&](const auto&... m) {
            (d.members.push_back(
                 {std::string(m.key), std::string(m.doc), m.may_be_missing(),
                  describe_type<typename std::decay_t<decltype(m)>::DescribedType>(set)}),
             ...);
        },
        Codec<T>::members);
    return d;
}

template <WireRecord T>
struct Describe<T> {
    static TypeDescription type(TypeDescriptionSet& set) {
        return named_reference<T>(set, T::wire_name, [&] { return describe_record<T>(set); });
    }
};

template <NamedMap T>
struct Describe<T> {
    static TypeDescription type(TypeDescriptionSet& set) {
        return named_reference<T>(set, T::wire_name, [&] {
            NamedTypeDescription d;
            d.doc = type_doc<T>();
            d.shape = NamedTypeDescription::Shape::alias;
            d.aliased.push_back(describe_type<std::map<std::string, typename T::mapped_type>>(set));
            return d;
        });
    }
};

template <WireEnum E>
struct Describe<E> {
    static TypeDescription type(TypeDescriptionSet& set) {
        constexpr auto table = Codec<E>::table;
        return named_reference<E>(set, table.name, [&] {
            NamedTypeDescription d;
            d.doc = std::string(table.doc);
            d.shape = NamedTypeDescription::Shape::unit_enumeration;
            for (auto wire : table.wire) d.variants.push_back({std::string(wire), {}, {}});
            return d;
        });
    }
};

template <WireAction A>
struct Describe<A> {
    static TypeDescription type(TypeDescriptionSet& set) {
        return named_reference<A>(set, A::wire_name, [&] {
            using C = Codec<A>;
            NamedTypeDescription d;
            d.doc = type_doc<A>();
            d.shape = NamedTypeDescription::Shape::adjacently_tagged;
            d.tag_key = std::string(C::tag_key);
            d.content_key = std::string(C::payload_key);
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (d.variants.push_back(
                     {std::string(A::wire_kinds[I]), {},
                      {{{}, {}, false, describe_type<std::variant_alternative_t<I, typename C::Variant>>(set)}}}),
                 ...);
            }(std::make_index_sequence<C::kinds>{});
            return d;
        });
    }
};

// The notation of the command catalogue: "nullable UserSession", "list of string",
// "map string to u8", "any JSON", "null".
std::string notation(const TypeDescription& type);

}  // namespace vozira_shared::json::describe
