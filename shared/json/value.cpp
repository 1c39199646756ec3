/*
 * Builds and searches JSON objects held as a flat vector of members sorted by key. from_members
 * establishes that order, and find and insert_or_assign rely on it for their binary searches.
 * Repeated keys are noted only while from_members merges them; insert_or_assign leaves that list
 * as it is.
 */
#include "shared/json/value.hpp"

#include <algorithm>
#include <utility>

namespace vozira_shared::json {

namespace {
bool key_less(const JsonMember& m, std::string_view key) { return std::string_view(m.key) < key; }
}  // namespace

JsonObject JsonObject::from_members(std::vector<JsonMember> members, RepeatedKeys repeated_keys) {
    JsonObject object;
    // Our writer, and most others, list keys in ascending order already: nothing to sort,
    // and no key can repeat.
    auto out_of_order = std::adjacent_find(members.begin(), members.end(),
                                           [](const JsonMember& a, const JsonMember& b) { return !(a.key < b.key); });
    if (out_of_order == members.end()) {
        object.members_ = std::move(members);
        return object;
    }
    // A stable sort keeps repeated keys in text order, so the last of each run is the winner.
    std::stable_sort(members.begin(), members.end(),
                     [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
    object.members_.reserve(members.size());
    for (auto& m : members) {
        // With b:1, a:2, b:3 sorted to a:2, b:1, b:3, the second b finds its key at the back and
        // only replaces the value, giving a:2, b:3.
        if (object.members_.empty() || object.members_.back().key != m.key) {
            object.members_.push_back(std::move(m));
            continue;
        }
        object.members_.back().value = std::move(m.value);
        if (repeated_keys == RepeatedKeys::last_wins) continue;
        if (!object.repeated_keys_) object.repeated_keys_ = std::make_unique<std::vector<std::string>>();
        auto& repeated = *object.repeated_keys_;
        // Equal keys arrive next to each other, so a key given three times is listed once, and the
        // list comes out sorted as the binary search in repeats needs.
        if (repeated.empty() || repeated.back() != object.members_.back().key)
            repeated.push_back(object.members_.back().key);
    }
    return object;
}

JsonObject::JsonObject(const JsonObject& other) : members_(other.members_) {
    if (other.repeated_keys_) repeated_keys_ = std::make_unique<std::vector<std::string>>(*other.repeated_keys_);
}

JsonObject& JsonObject::operator=(const JsonObject& other) {
    // The copy is complete before the old members go, so a copy that throws changes nothing and
    // `other` may be nested inside this object.
    if (this != &other) *this = JsonObject(other);
    return *this;
}

JsonObject::~JsonObject() = default;

bool JsonObject::repeats(std::string_view key) const {
    return repeated_keys_ && std::binary_search(repeated_keys_->begin(), repeated_keys_->end(), key,
                                                [](std::string_view a, std::string_view b) { return a < b; });
}

const JsonValue* JsonObject::find(std::string_view key) const {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
    return it != members_.end() && it->key == key ? &it->value : nullptr;
}

JsonValue* JsonObject::find(std::string_view key) {
    return const_cast<JsonValue*>(std::as_const(*this).find(key));
}

JsonValue& JsonObject::insert_or_assign(std::string key, JsonValue value) {
    auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(key), key_less);
    if (it != members_.end() && it->key == key) {
        it->value = std::move(value);
        return it->value;
    }
    // Inserting at the lower bound keeps the order, but shifts later members and may reallocate,
    // so pointers and references handed out earlier can dangle.
    return members_.insert(it, JsonMember{std::move(key), std::move(value)})->value;
}

std::size_t JsonObject::size() const noexcept { return members_.size(); }
bool JsonObject::empty() const noexcept { return members_.empty(); }
JsonObject::const_iterator JsonObject::begin() const noexcept { return members_.begin(); }
JsonObject::const_iterator JsonObject::end() const noexcept { return members_.end(); }

// Remembered repeated keys take no part: objects with equal members are equal even if only one was
// given a key twice.
bool operator==(const JsonObject& a, const JsonObject& b) { return a.members_ == b.members_; }

}  // namespace vozira_shared::json
