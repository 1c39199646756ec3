#pragma once
// The in-memory form of one parsed JSON text. Objects hold each key once and keep
// their members in ascending byte order of key; numbers keep the kind they were
// read as (unsigned, signed or floating). Where a key repeats, the object keeps its
// last value; parsed with RepeatedKeys::remembered (page calls) it also remembers the
// key, and a record read from it refuses the key as a record read from text does.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vozira_shared::json {

class JsonValue;
struct JsonMember;

enum class RepeatedKeys : std::uint8_t { last_wins, remembered };

using JsonArray = std::vector<JsonValue>;

class JsonObject {
public:
    using const_iterator = std::vector<JsonMember>::const_iterator;

    JsonObject() = default;
    JsonObject(const JsonObject& other);
    JsonObject(JsonObject&&) noexcept = default;
    JsonObject& operator=(const JsonObject& other);
    JsonObject& operator=(JsonObject&&) noexcept = default;
    ~JsonObject();

    // Takes members in any order; where a key repeats, the last one wins.
    static JsonObject from_members(std::vector<JsonMember> members,
                                   RepeatedKeys repeated = RepeatedKeys::last_wins);

    // Whether `key` was given more than once to an object made with the keys remembered.
    bool repeats(std::string_view key) const;
    bool has_repeated_keys() const noexcept { return repeated_keys_ != nullptr; }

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
    // Sorted; none in nearly every object, so a pointer keeps objects (and values) small.
    std::unique_ptr<std::vector<std::string>> repeated_keys_;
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
