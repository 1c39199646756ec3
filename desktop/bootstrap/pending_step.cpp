/*
 * Writes one info line to the bootstrap log for a start-up step that does nothing else yet.
 */
#include "desktop/bootstrap/pending_step.hpp"

#include <string>

#include "desktop/bootstrap/bootstrap_log.hpp"

namespace vozira_kelvo::bootstrap {

void log_pending_step(std::string_view what) {
    bootstrap_log.info("⏳ [bootstrap] Not built yet: " + std::string(what));
}

}  // namespace vozira_kelvo::bootstrap
