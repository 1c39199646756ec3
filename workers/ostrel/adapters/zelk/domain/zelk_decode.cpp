/*
 * Supplies the parts of record decoding that need no template: two readers for text that must not
 * be blank, one over raw JSON and one over a parsed value, and the two builders of the errors
 * decode_zelk_result returns. Both readers let the string codec fill the member first and test it
 * afterwards.
 */
#include "workers/ostrel/adapters/zelk/domain/zelk_decode.hpp"

#include "shared/utils/white_space.hpp"

namespace vozira_shared::json {

namespace {

constexpr std::string_view blank_text = "expected a non-empty string";

bool blank(std::string_view text) { return utils::trim_white_space(text).empty(); }

}  // namespace

void Codec<ostrel::adapters::zelk::NonBlankText>::read(TextReader& r, ostrel::adapters::zelk::NonBlankText& out) {
    Codec<std::string>::read(r, out.text);
    // Trimming serves the test alone: " a " passes and keeps its spaces, while "  " fails with
    // `out.text` already overwritten.
    if (blank(out.text)) r.fail_here(std::string(blank_text));
}

void Codec<ostrel::adapters::zelk::NonBlankText>::read(const JsonValue& v, ostrel::adapters::zelk::NonBlankText& out) {
    Codec<std::string>::read(v, out.text);
    if (blank(out.text)) fail(std::string(blank_text));
}

}  // namespace vozira_shared::json

namespace ostrel::adapters::zelk::decode_detail {

ApiError rejection(const ZelkFrame& frame, ErrorCode code) {
    return ApiError::from_code(code)
        .with_var("error_code", frame.error_code)
        .with_var("error_message", frame.error_message)
        .with_var("action_message", frame.action_message)
        .with_var("detail", "code=" + frame.error_code + " message=" + frame.error_message +
                                " action=" + frame.action_message);
}

// The message copies `path` before the last call moves it away, so any later use added to the
// chain would find a moved-from string.
ApiError decode_failure(ErrorCode code, std::string_view record, std::string path, std::string_view reason) {
    std::string name(record);
    return ApiError::from_code(code)
        .with_msg("failed to decode ZELK response payload for " + name + " at " + path + ": " + std::string(reason))
        .with_key("ZELK.decodePayloadFailed")
        .with_var("dto", name)
        .with_var("field", std::move(path));
}

}  // namespace ostrel::adapters::zelk::decode_detail
