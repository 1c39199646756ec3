/*
 * Begins with the default member values of the struct and overwrites a limit only when its
 * environment variable yields a duration. No state is kept between calls, so each call reads the
 * environment anew.
 */
#include "workers/ostrel/adapters/cqg/session/settings.hpp"

#include "workers/ostrel/config/environment_duration.hpp"

namespace ostrel::adapters::cqg {

CqgSessionSettings CqgSessionSettings::from_environment() {
    using config::milliseconds_from_environment;
    CqgSessionSettings settings;
    // An empty optional skips the assignment, so the limit keeps its initializer, here 15 seconds.
    if (auto limit = milliseconds_from_environment("VOZIRA_CQG_CONNECT_TIMEOUT_MS")) settings.connect_timeout = *limit;
    if (auto limit = milliseconds_from_environment("VOZIRA_CQG_LOGON_WAIT_MS")) settings.logon_wait = *limit;
    if (auto limit = milliseconds_from_environment("VOZIRA_CQG_ACCOUNTS_WAIT_MS")) settings.accounts_wait = *limit;
    if (auto period = milliseconds_from_environment("VOZIRA_CQG_KEEPALIVE_MS")) settings.keepalive_period = *period;
    if (auto limit = milliseconds_from_environment("VOZIRA_CQG_RESOLUTION_WAIT_MS")) settings.resolution_wait = *limit;
    if (auto limit = milliseconds_from_environment("VOZIRA_CQG_METADATA_WAIT_MS")) settings.metadata_wait = *limit;
    return settings;
}

}  // namespace ostrel::adapters::cqg
