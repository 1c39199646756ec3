#pragma once
// The in-memory form of one parsed JSON text. Objects hold each key once and keep
// their members in ascending byte order of key; numbers keep the kind they were
// read as (unsigned, signed or floating).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vozira_shared::json {

class JsonValue;
struct JsonMember;

using JsonArray = std::vector<JsonValue>;

class JsonObject {
public:
    using const_iterator = std::vector<JsonMember>::const_iterator;

    JsonObject() = default;
    // Takes members in any order; where a key repeats, the last one wins.
    static JsonObject from_members(std::vector<JsonMember> members);

    const JsonValue* find(std::string_view key) const;
    JsonValue* find(std::string_view key);
    JsonValue& insert_or_assign(std::string key, JsonValue value);

    std::size_t size() const noexcept;
    bool empty() const noexcept;
    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;

    friend bool operator==(const JsonObject&, const JsonObject&);

private:
    std::vector<JsonMember> members_;  // sorted by key, unique
};

class JsonValue {
public:
    using Storage = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string,
                                 JsonArray, JsonObject>;

    JsonValue() noexcept : storage_(nullptr) {}
    JsonValue(std::nullptr_t) noexcept : storage_(nullptr) {}
    JsonValue(bool b) noexcept : storage_(b) {}
    JsonValue(std::uint64_t u) noexcept : storage_(u) {}
    JsonValue(std::int64_t i) noexcept : storage_(i) {}
    JsonValue(double d) noexcept : storage_(d) {}
    JsonValue(std::string s) noexcept : storage_(std::move(s)) {}
    JsonValue(const char* s) : storage_(std::string(s)) {}
    JsonValue(JsonArray a) noexcept : storage_(std::move(a)) {}
    JsonValue(JsonObject o) noexcept : storage_(std::move(o)) {}

    bool is_null() const noexcept { return std::holds_alternative<std::nullptr_t>(storage_); }
    template <class T>
    const T* get_if() const noexcept { return std::get_if<T>(&storage_); }
    template <class T>
    T* get_if() noexcept { return std::get_if<T>(&storage_); }

    const Storage& storage() const noexcept { return storage_; }
    Storage& storage() noexcept { return storage_; }

    friend bool operator==(const JsonValue&, const JsonValue&) = default;

private:
    Storage storage_;
};

struct JsonMember {
    std::string key;
    JsonValue value;
    friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

}  // namespace vozira_shared::json
