/*
 * Reads text through the shared string codec, then refuses it when trimming white space leaves
 * nothing, for streamed text and parsed JSON values alike. The check runs after the read, so the
 * output already holds the blank text when it fails.
 */
#include "workers/ostrel/adapters/zelk/domain/non_blank_text.hpp"

#include "shared/utils/white_space.hpp"

namespace vozira_shared::json {

namespace {

constexpr std::string_view blank_text = "expected a non-empty string";

bool blank(std::string_view text) { return utils::trim_white_space(text).empty(); }

}  // namespace

void Codec<ostrel::adapters::zelk::NonBlankText>::read(TextReader& r, ostrel::adapters::zelk::NonBlankText& out) {
    Codec<std::string>::read(r, out.text);
    if (blank(out.text)) r.fail_here(std::string(blank_text));
}

void Codec<ostrel::adapters::zelk::NonBlankText>::read(const JsonValue& v, ostrel::adapters::zelk::NonBlankText& out) {
    Codec<std::string>::read(v, out.text);
    if (blank(out.text)) fail(std::string(blank_text));
}

}  // namespace vozira_shared::json
