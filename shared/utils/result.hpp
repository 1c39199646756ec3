/*
 * Holds either a value or an error in one variant, whose index alone tells which of the two it is.
 */
#pragma once
// A value or the error that prevented it: the return type of every fallible operation.

#include <type_traits>
#include <utility>
#include <variant>

namespace vozira_shared {

template <class T, class E>
class Result {
    // With equal types the two constructors below would have the same signature.
    static_assert(!std::is_same_v<T, E>, "value and error types must differ");

public:
    // Implicit, like the next one, so that a function can simply return its value or its error.
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // Check ok() first: std::get throws std::bad_variant_access when the other alternative is
    // held.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    E& error() & { return std::get<1>(state_); }
    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, E> state_;
};

}  // namespace vozira_shared
