/*
 * Logs the warning with which answer_request drops a request before reading its payload.
 */
#include "workers/ostrel/adapters/zelk/request_flow.hpp"

namespace ostrel::adapters::zelk {

void log_unanswerable(const RequestTexts& texts) {
    texts.log.warn("request without a reply subject ignored; it cannot be answered",
                   {{"request", texts.name}});
}

}  // namespace ostrel::adapters::zelk
