#pragma once
// The grammar of NATS subjects: six segments "namespace.adapter.instance.domain.action.verb",
// each lower-case letters, digits and hyphens. Both programs build every subject through
// here from the raw adapter and instance texts they were given, so the normalisation makes
// their subjects agree byte for byte, and outside text can never add a token or a wildcard.

#include <array>
#include <string>
#include <string_view>

#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_shared::nats {

// The segment character for a character, or 0 when it has none: a-z, 0-9 and "-" stay,
// A-Z fold to a-z, and space, "." and "_" become hyphens.
constexpr char segment_char(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') return static_cast<char>(c);
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    if (c == ' ' || c == '.' || c == '_') return '-';
    return 0;
}

// A segment written into the code, normalised while compiling: a literal that is no valid
// segment (empty, white space at an end, any other character) does not compile.
class FixedSegment {
public:
    template <std::size_t N>
    consteval FixedSegment(const char (&literal)[N]) : size_(N - 1) {
        static_assert(N - 1 <= capacity, "a fixed subject segment is short");
        if (size_ == 0 || literal[0] == ' ' || literal[size_ - 1] == ' ') throw "not a subject segment";
        for (std::size_t i = 0; i < size_; ++i) {
            text_[i] = segment_char(static_cast<unsigned char>(literal[i]));
            if (text_[i] == 0) throw "not a subject segment";
        }
    }

    constexpr std::string_view text() const noexcept { return {text_.data(), size_}; }

private:
    static constexpr std::size_t capacity = 32;
    std::array<char, capacity> text_{};
    std::size_t size_;
};

// `value` trimmed of Unicode white space, with space, "." and "_" turned into hyphens and
// A-Z folded to a-z. Empty: NT0101; any other character than a-z, 0-9 and "-": NT0102,
// quoting the first one. `label` names the segment in the message.
Result<std::string, error::ApiError> normalize_segment(std::string_view label, std::string_view value);

// The three leading segments that identify one worker; each holds its normalised form.
class SubjectBuilder {
public:
    // Normalises the namespace, the adapter and the instance in this order; the first
    // failure is returned.
    static Result<SubjectBuilder, error::ApiError> create(std::string_view namespace_, std::string_view adapter,
                                                          std::string_view instance);

    // The whole subject with these three trailing segments, normalised.
    Result<std::string, error::ApiError> subject(std::string_view domain, std::string_view action,
                                                 std::string_view verb) const;

    // The whole subject with three trailing segments fixed in the code; it cannot fail.
    std::string fixed_subject(FixedSegment domain, FixedSegment action, FixedSegment verb) const;

    const std::string& namespace_segment() const noexcept { return namespace_; }
    const std::string& adapter() const noexcept { return adapter_; }
    const std::string& instance() const noexcept { return instance_; }

private:
    // The six segments joined with dots; the last three must be normalised already.
    std::string join(std::string_view domain, std::string_view action, std::string_view verb) const;

    SubjectBuilder(std::string namespace_, std::string adapter, std::string instance)
        : namespace_(std::move(namespace_)), adapter_(std::move(adapter)), instance_(std::move(instance)) {}

    std::string namespace_;
    std::string adapter_;
    std::string instance_;
};

}  // namespace vozira_shared::nats
