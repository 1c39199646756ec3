#pragma once
// The grammar of NATS subjects: six segments "namespace.adapter.instance.domain.action.verb",
// each lower-case letters, digits and hyphens. Both programs build every subject through
// here from the raw adapter and instance texts they were given, so the normalisation makes
// their subjects agree byte for byte, and outside text can never add a token or a wildcard.

#include <string>
#include <string_view>

#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_shared::nats {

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

    const std::string& namespace_segment() const noexcept { return namespace_; }
    const std::string& adapter() const noexcept { return adapter_; }
    const std::string& instance() const noexcept { return instance_; }

private:
    SubjectBuilder(std::string namespace_, std::string adapter, std::string instance)
        : namespace_(std::move(namespace_)), adapter_(std::move(adapter)), instance_(std::move(instance)) {}

    std::string namespace_;
    std::string adapter_;
    std::string instance_;
};

}  // namespace vozira_shared::nats
