#include "desktop/bootstrap/pending_step.hpp"

#include <string>

#include "shared/utils/logging.hpp"

namespace vozira_kelvo::bootstrap {

void log_pending_step(std::string_view what) {
    vozira_shared::utils::log(vozira_shared::utils::LogLevel::info, "vozira_kelvo::bootstrap",
                              "⏳ [bootstrap] Not built yet: " + std::string(what));
}

}  // namespace vozira_kelvo::bootstrap
