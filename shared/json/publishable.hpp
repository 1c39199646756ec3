#pragma once
// The writer for bodies that a peer reads back. A float that is not finite is written as
// null, and where the reader refuses null (a required float, an element of a list of
// floats) the receiver would drop the whole record: a price with a NaN last price would
// lose its bid and offer too. Producers therefore refuse such a record before it leaves,
// and say which member was at fault.
//
// Optional floats are not refused: they are written as null and read back as none.

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/utils/result.hpp"

namespace vozira_shared::json {

// The member path of the first float that would not read back, as in "price.last_price"
// or "bid_dom[2].p".
struct Unpublishable {
    std::string type;  // the record's wire name
    std::string path;

    std::string message() const { return "refusing to publish " + type + ": " + path + " is not a finite number"; }
    friend bool operator==(const Unpublishable&, const Unpublishable&) = default;
};

// The text of the failure wherever failures become coded errors.
inline std::string failure_text(const Unpublishable& u) { return u.message(); }

namespace publishable_detail {

// Each finds the first non-finite float that must be present, appends its path to `path`
// and says true; otherwise leaves `path` as it was.
template <class F>
bool find_non_finite(const F& v, std::string& path);

inline bool find_in_float(double v, std::string&) { return !std::isfinite(v); }

template <class F>
bool find_in_optional(const std::optional<F>& v, std::string& path) {
    if constexpr (std::is_same_v<F, double>) return false;  // read back as none
    else return v && find_non_finite(*v, path);
}

template <class F>
bool find_in_elements(const std::vector<F>& v, std::string& path) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::size_t mark = path.size();
        path += '[' + std::to_string(i) + ']';
        if (find_non_finite(v[i], path)) return true;
        path.resize(mark);
    }
    return false;
}

template <class F>
bool find_in_entries(const std::map<std::string, F>& v, std::string& path) {
    for (const auto& [key, value] : v) {
        std::size_t mark = path.size();
        path += "[\"" + key + "\"]";
        if (find_non_finite(value, path)) return true;
        path.resize(mark);
    }
    return false;
}

template <WireRecord T>
bool find_in_record(const T& v, std::string& path) {
    return std::apply(
        [&](const auto&... m) {
            return ([&] {
                std::size_t mark = path.size();
                if (!path.empty()) path += '.';
                path += m.key;
                if (find_non_finite(v.*m.field, path)) return true;
                path.resize(mark);
                return false;
            }() || ...);
        },
        T::wire_members());
}

template <class F>
bool find_non_finite(const F& v, std::string& path) {
    if constexpr (std::is_same_v<F, double>) return find_in_float(v, path);
    else if constexpr (requires { find_in_optional(v, path); }) return find_in_optional(v, path);
    else if constexpr (requires { find_in_elements(v, path); }) return find_in_elements(v, path);
    else if constexpr (requires { find_in_entries(v, path); }) return find_in_entries(v, path);
    else if constexpr (WireRecord<F>) return find_in_record(v, path);
    else if constexpr (WireAction<F>) return std::visit([&](const auto& p) { return find_non_finite(p, path); }, v.value);
    else return false;  // texts, integers, booleans, enumerations, JSON values
}

}  // namespace publishable_detail

// The path of the first float of `v` that would be written as null where its reader
// refuses null, or nothing when the whole record reads back.
template <class T>
std::optional<std::string> non_finite_required_float(const T& v) {
    std::string path;
    if (publishable_detail::find_non_finite(v, path)) return path;
    return std::nullopt;
}

// The record as compact JSON text for a peer, or the reason it must not be sent.
template <WireRecord T>
Result<std::string, Unpublishable> write_publishable(const T& v) {
    if (auto path = non_finite_required_float(v)) return Unpublishable{std::string(T::wire_name), *std::move(path)};
    return write_text(v);
}

}  // namespace vozira_shared::json
