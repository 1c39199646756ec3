/*
 * Parses address text into a WebUrl and writes one back out as normalised text. parse_web_url cuts
 * the text from the outside in: scheme, fragment, query, authority, then user info, port and host
 * inside the authority, and last the path. Each cut works on what the previous one left, so their
 * order decides which part a delimiter belongs to. A scheme outside the special table ends the
 * parse early, with the rest kept in one piece. The same table later supplies the port that the
 * parser left out.
 */
#include "desktop/infra/https/web_url.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "shared/utils/ascii.hpp"

namespace vozira_kelvo::infra::https {

namespace {

using vozira_shared::utils::equals_ignoring_ascii_case;
using vozira_shared::utils::to_ascii_lower;

struct Special {
    std::string_view scheme;
    std::uint16_t default_port;
};
// parse_web_url drops a port equal to the one listed here, and effective_port puts it back from
// the same entry.
constexpr std::array<Special, 5> special_schemes{
    {{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};

// Compares exactly, so the scheme must already be in lower case. The pointer leads into the static
// table and stays valid; null means the scheme is not special.
const Special* special(std::string_view scheme) {
    auto at = std::ranges::find(special_schemes, scheme, &Special::scheme);
    return at == special_schemes.end() ? nullptr : &*at;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Without the cast, a platform with signed char would see bytes from 0x80 up as negative and count
// them as blanks, cutting UTF-8 text at the ends.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Which bytes each part of a URL percent-encodes; the rest of the ASCII range stays.
enum class EncodeSet { path, query, fragment, userinfo };

bool encoded_in(EncodeSet set, unsigned char c) {
    // Controls, DEL and non-ASCII bytes are encoded in every set, so UTF-8 "é" (C3 A9) becomes
    // "%C3%A9".
    if (c < 0x20 || c >= 0x7f) return true;
    // None of these sets contains '%', so escapes already in the input survive: "%20" stays "%20"
    // and does not turn into "%2520".
    const std::string_view fragment = " \"<>`";
    const std::string_view query = " \"#<>'";
    const std::string_view path = " \"#<>?`{}";
    const std::string_view userinfo = " \"#<>?`{}/:;=@[\\]^|";
    switch (set) {
        case EncodeSet::fragment: return fragment.find(static_cast<char>(c)) != std::string_view::npos;
        case EncodeSet::query: return query.find(static_cast<char>(c)) != std::string_view::npos;
        case EncodeSet::path: return path.find(static_cast<char>(c)) != std::string_view::npos;
        case EncodeSet::userinfo: return userinfo.find(static_cast<char>(c)) != std::string_view::npos;
    }
    return true;
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (!encoded_in(set, c)) {
            out += static_cast<char>(c);
            continue;
        }
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 0xf];
    }
    return out;
}

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    c = to_ascii_lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Decodes in one pass and never rereads its own output: "%2541" gives "%41", not "A". A '%'
// without two hex digits behind it is copied as it stands.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The input without leading and trailing C0 controls and blanks and without any tab or
// line break inside.
std::string cleaned(std::string_view text) {
    while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
    std::string out;
    std::ranges::copy_if(text, std::back_inserter(out), [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
    return out;
}

// One IPv4 number in decimal, octal (leading 0) or hex (leading 0x).
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    // A bare "0x" ends up here and counts as zero; a lone "0" is too short for the octal branch
    // and is read as decimal.
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value, base);
    // The number must use up the whole part: "018" is read as octal, stops at the 8 and is
    // refused.
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
}

// Returns at least one part, so callers may use back() unchecked; "a." gives "a" and an empty
// part. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const auto at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

// Decides whether a host has to be an IPv4 address. Only the last label counts, after one trailing
// dot is ignored, so "foo.1" is held to the IPv4 rules and then fails instead of passing as a
// domain.
bool ends_in_number(std::string_view host) {
    auto labels = split(host, '.');
    if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
    const auto last = labels.back();
    if (!last.empty() && std::ranges::all_of(last, is_digit)) return true;
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           std::ranges::all_of(last.substr(2), [](char c) { return hex_value(c) >= 0; });
}

std::optional<std::string> ipv4_host(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = part.empty() ? std::nullopt : ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    // With n numbers the last has 5 - n bytes to fill: below 2^32 when it stands alone, below 256
    // when there are four. The limit of four parts above keeps the shift between 8 and 32.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// The parser's error text.
struct ParseError {
    // Keeps the error distinct from the host in host_of's result, since the host is a std::string
    // as well.
    std::string text;
};

// The host in its serialised form: a lower-case domain, a dotted IPv4 address or a
// bracketed IPv6 address (kept as written, lower-cased).
vozira_shared::Result<std::string, ParseError> host_of(std::string_view text) {
    if (text.starts_with('[')) {
        std::string lower(text);
        for (auto& c : lower) c = to_ascii_lower(c);
        // The length test covers a lone "[", where size() - 2 would wrap around.
        const auto inside = std::string_view(lower).substr(1, lower.size() >= 2 ? lower.size() - 2 : 0);
        if (!text.ends_with(']') || text.size() < 3 ||
            !std::ranges::all_of(inside, [](char c) { return hex_value(c) >= 0 || c == ':' || c == '.'; }))
            return ParseError{"invalid IPv6 address"};
        return lower;
    }
    // Decoding comes before the character check, so an escaped delimiter such as "%2F" is refused
    // like a plain '/'. A '%' still present afterwards is refused too.
    auto domain = percent_decode(text);
    if (domain.empty()) return ParseError{"empty host"};
    for (auto& c : domain) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) return ParseError{"invalid international domain name"};
        if (byte <= 0x20 || byte == 0x7f || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos)
            return ParseError{"invalid domain character"};
        c = to_ascii_lower(c);
    }
    if (!ends_in_number(domain)) return domain;
    if (auto address = ipv4_host(domain)) return std::move(*address);
    return ParseError{"invalid IPv4 address"};
}

bool single_dot(std::string_view segment) { return segment == "." || equals_ignoring_ascii_case(segment, "%2e"); }

bool double_dot(std::string_view segment) {
    return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") ||
           equals_ignoring_ascii_case(segment, "%2e.") || equals_ignoring_ascii_case(segment, "%2e%2e");
}

// Resolves dot segments while collecting. Escaped dots count as dots, and ".." at the root has
// nothing to remove and is dropped.
std::vector<std::string> path_segments(std::string_view path) {
    std::vector<std::string> segments;
    const auto parts = split(path, '/');
    // The first piece is what precedes the leading slash (always empty here).
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (double_dot(parts[i])) {
            if (!segments.empty()) segments.pop_back();
            // A dot segment at the end names a directory, so an empty segment keeps the trailing
            // slash: "/a/b/.." becomes "/a/".
            if (last) segments.emplace_back();
        } else if (single_dot(parts[i])) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(percent_encode(parts[i], EncodeSet::path));
        }
    }
    if (segments.empty()) segments.emplace_back();
    return segments;
}

}  // namespace

vozira_shared::Result<WebUrl, std::string> parse_web_url(std::string_view input) {
    auto text = cleaned(input);
    const auto colon = text.find(':');
    // The tests for a missing or leading colon come first, so text[0] is read only when it exists.
    // Text like "localhost:80" passes as scheme "localhost" and ends up opaque.
    if (colon == std::string::npos || colon == 0 || !is_alpha(text[0]) ||
        !std::ranges::all_of(std::string_view(text).substr(0, colon),
                             [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }))
        return std::string("relative URL without a base");
    WebUrl url;
    url.scheme = text.substr(0, colon);
    for (auto& c : url.scheme) c = to_ascii_lower(c);
    std::string_view rest = std::string_view(text).substr(colon + 1);

    // The fragment goes first, because a '?' after the '#' belongs to it and must not start a
    // query.
    if (const auto fragment = rest.find('#'); fragment != std::string_view::npos) {
        url.fragment = percent_encode(rest.substr(fragment + 1), EncodeSet::fragment);
        rest = rest.substr(0, fragment);
    }
    const auto* scheme = special(url.scheme);
    if (!scheme) {
        url.opaque = true;
        url.path.emplace_back(rest);
        return url;
    }
    std::string slashed(rest);
    std::ranges::replace(slashed, '\\', '/');
    if (const auto query = slashed.find('?'); query != std::string::npos) {
        // Taken from `rest`, so backslashes in the query stay as written. The offset fits both
        // strings because the replacement swaps one byte for one byte.
        url.query = percent_encode(std::string_view(rest).substr(query + 1), EncodeSet::query);
        slashed.resize(query);
    }
    std::string_view after = slashed;
    while (after.starts_with('/')) after.remove_prefix(1);
    const auto authority_end = after.find('/');
    auto authority = after.substr(0, authority_end);
    const std::string_view path = authority_end == std::string_view::npos ? "" : after.substr(authority_end);

    // The last '@' ends the user info; earlier ones are part of it and get encoded. "a@b@host" has
    // the user name "a%40b" and the host "host".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto userinfo = authority.substr(0, at);
        const auto split_at = userinfo.find(':');
        url.username = percent_encode(userinfo.substr(0, split_at), EncodeSet::userinfo);
        if (split_at != std::string_view::npos)
            url.password = percent_encode(userinfo.substr(split_at + 1), EncodeSet::userinfo);
        authority.remove_prefix(at + 1);
    }
    // A colon before the closing bracket belongs to an IPv6 address: "[::1]" has no port, while
    // "[::1]:8443" has port 8443.
    const auto bracket = authority.rfind(']');
    const auto port_colon = authority.rfind(':');
    std::string_view host_text = authority;
    if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
        const auto digits = authority.substr(port_colon + 1);
        host_text = authority.substr(0, port_colon);
        if (!std::ranges::all_of(digits, is_digit)) return std::string("invalid port number");
        // A colon with nothing after it, as in "host:", means the default port.
        if (!digits.empty()) {
            unsigned long port = 0;
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
            // A number too long for the type shows up in `error`, and the range check keeps the
            // cast below from cutting off bits.
            if (error != std::errc() || port > 65535) return std::string("invalid port number");
            if (port != scheme->default_port) url.port = static_cast<std::uint16_t>(port);
        }
    }
    auto host = host_of(host_text);
    if (!host) return std::move(host).error().text;
    url.host = std::move(host).value();
    url.path = path_segments(path.empty() ? "/" : path);
    return url;
}

std::string WebUrl::text() const {
    std::string out = scheme + ":";
    // An opaque URL has exactly one path piece, put back without "//" or an added slash.
    if (opaque) return out + path.front() + (fragment ? "#" + *fragment : "");
    out += "//";
    if (!username.empty() || !password.empty()) out += username + (password.empty() ? "" : ":" + password) + "@";
    out += host;
    if (port) out += ":" + std::to_string(*port);
    return out + request_target() + (fragment ? "#" + *fragment : "");
}

std::string WebUrl::request_target() const {
    std::string out;
    // A slash precedes every segment, so a single empty segment gives "/" and "a" followed by an
    // empty one gives "/a/".
    for (const auto& segment : path) out += "/" + segment;
    return out + (query ? "?" + *query : "");
}

// Returns 0 for an opaque URL, which has neither a port nor a table entry.
std::uint16_t WebUrl::effective_port() const {
    if (port) return *port;
    const auto* known = special(scheme);
    return known ? known->default_port : 0;
}

// A path ending in a slash gives an empty segment, not none. The view points into this WebUrl, so
// it must not outlive it or a change to its path.
std::optional<std::string_view> WebUrl::last_segment() const {
    if (opaque || path.empty()) return std::nullopt;
    return path.back();
}

}  // namespace vozira_kelvo::infra::https
