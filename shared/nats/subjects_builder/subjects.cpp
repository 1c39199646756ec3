/*
 * Turns raw text into NATS subjects of six segments joined by dots. Text known only at run time
 * goes through normalize_segment, which yields a normalised segment or an error.
 * SubjectBuilder::create does this once for the three leading segments and keeps the results, so
 * subject has only the trailing three left to check. fixed_subject takes segments already checked
 * while compiling and cannot fail. Both end in join, which checks nothing itself.
 */
#include "shared/nats/subjects_builder/subjects.hpp"

#include "shared/utils/white_space.hpp"

namespace vozira_shared::nats {

namespace {

// Codes of their own, outside the catalogue: the message is always set here.
constexpr auto empty_segment = error::ErrorCode::unchecked("NT0101");
constexpr auto invalid_segment_character = error::ErrorCode::unchecked("NT0102");

error::ApiError segment_error(error::ErrorCode code, std::string message) {
    return error::ApiError::from_code(code).with_msg(std::move(message));
}

}  // namespace

// Trimming comes first, so white space at the ends vanishes while a space inside becomes a hyphen:
// " My_Desk 1 " gives "my-desk-1". Text of white space alone fails as empty.
Result<std::string, error::ApiError> normalize_segment(std::string_view label, std::string_view value) {
    std::string_view text = utils::trim_white_space(value);
    if (text.empty())
        return segment_error(empty_segment, "subject segment '" + std::string(label) + "' cannot be empty");
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = utils::decode_utf8(text, at);
        // A malformed byte is quoted on its own: it is not a character of any segment.
        std::size_t length = decoded ? decoded->length : 1;
        // 0 stands for a malformed byte as well as for a character without a segment form, so the
        // one test below rejects both.
        char c = decoded ? segment_char(decoded->code_point) : 0;
        if (c == 0)
            return segment_error(invalid_segment_character, "subject segment '" + std::string(label) +
                                                                "' contains invalid character '" +
                                                                std::string(text.substr(at, length)) + "'");
        out += c;
        at += length;
    }
    return out;
}

Result<SubjectBuilder, error::ApiError> SubjectBuilder::create(std::string_view namespace_, std::string_view adapter,
                                                               std::string_view instance) {
    auto ns = normalize_segment("namespace", namespace_);
    if (!ns) return std::move(ns).error();
    auto ad = normalize_segment("adapter", adapter);
    if (!ad) return std::move(ad).error();
    auto in = normalize_segment("instance", instance);
    if (!in) return std::move(in).error();
    return SubjectBuilder(std::move(ns).value(), std::move(ad).value(), std::move(in).value());
}

Result<std::string, error::ApiError> SubjectBuilder::subject(std::string_view domain, std::string_view action,
                                                             std::string_view verb) const {
    auto d = normalize_segment("domain", domain);
    if (!d) return std::move(d).error();
    auto a = normalize_segment("action", action);
    if (!a) return std::move(a).error();
    auto v = normalize_segment("verb", verb);
    if (!v) return std::move(v).error();
    // A dot inside a raw value is a hyphen by now ("a.b" became "a-b"), so the count stays at six
    // segments.
    return join(*d, *a, *v);
}

std::string SubjectBuilder::fixed_subject(FixedSegment domain, FixedSegment action, FixedSegment verb) const {
    return join(domain.text(), action.text(), verb.text());
}

std::string SubjectBuilder::join(std::string_view domain, std::string_view action, std::string_view verb) const {
    std::string out;
    // The 5 is for the dots between six segments.
    out.reserve(namespace_.size() + adapter_.size() + instance_.size() + domain.size() + action.size() + verb.size() +
                5);
    for (std::string_view s : {std::string_view(namespace_), std::string_view(adapter_), std::string_view(instance_),
                               domain, action, verb}) {
        // An empty result marks the first segment; this holds because create refuses an empty
        // namespace.
        if (!out.empty()) out += '.';
        out += s;
    }
    return out;
}

}  // namespace vozira_shared::nats
