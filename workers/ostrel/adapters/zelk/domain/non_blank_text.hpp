#pragma once
// The one kind of member of the Zelk records that the shared codec does not have: text
// that must not be blank. It is kept as received, white space and all.

#include <string>

#include "shared/json/codec.hpp"

namespace ostrel::adapters::zelk {

// Text that is not empty once Unicode white space is taken from both ends.
struct NonBlankText {
    std::string text;
    friend bool operator==(const NonBlankText&, const NonBlankText&) = default;
};

}  // namespace ostrel::adapters::zelk

namespace vozira_shared::json {

template <>
struct Codec<ostrel::adapters::zelk::NonBlankText> {
    static void read(TextReader& r, ostrel::adapters::zelk::NonBlankText& out);
    static void read(const JsonValue& v, ostrel::adapters::zelk::NonBlankText& out);
};

}  // namespace vozira_shared::json
