#pragma once
// The two ways the Zelk adapter turns the back-end's free-form names into snake_case. They
// differ on purpose and must stay apart: enumeration labels keep a leading separator and
// split "GTCLimit" into "gtc_limit", while strategy-contract keys drop separators at both
// ends and never split a run of capitals ("HTTPCode" gives "httpcode").

#include <string>
#include <string_view>

namespace ostrel::adapters::zelk {

// An enumeration label as the canonical code text its wire strings are compared with:
// lower-case ASCII words joined by one underscore; any character other than an ASCII letter
// or digit counts as a separator, also at the start.
std::string to_canonical_code(std::string_view label);

// A strategy-contract key in the record's own spelling: space, "-" and "_" separate words,
// a capital after a small letter or a digit starts one, other characters stay as they are.
std::string normalize_key(std::string_view key);

}  // namespace ostrel::adapters::zelk
