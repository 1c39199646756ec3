/*
 * The steps of a listener that do not depend on its record type: one subscription try and the
 * warnings for undecodable and dropped messages. They keep no state; the header's coroutines hold
 * the retry pause and the dropped count between calls.
 */
#include "desktop/infra/nats_manager/event_listener.hpp"

namespace vozira_kelvo::infra::nats_manager {

std::optional<vozira_shared::nats::NatsSubscription> subscribe_subject(vozira_shared::nats::NatsConnectionManager& bus,
                                                                      const std::string& subject,
                                                                      std::string_view label,
                                                                      boost::asio::any_io_executor executor) {
    auto subscription = bus.subscribe(subject, std::move(executor));
    if (!subscription) {
        // Only a warning, as the caller tries again: with the default ListenerRetry it comes after
        // 500 ms, 1 s, 2 s and so on, 32 s being cut to 30 s.
        nats_log.warn("[NATS] Failed to subscribe to " + std::string(label) + " on '" + subject +
                      "': " + subscription.error().display_text());
        return std::nullopt;
    }
    nats_log.info("[NATS] Subscribed to " + std::string(label) + " on '" + subject + "'");
    return std::move(subscription).value();
}

void log_decode_failure(std::string_view label, const std::string& subject,
                        const vozira_shared::json::ReadError& error) {
    nats_log.warn("[NATS] Failed to decode " + std::string(label) + " on '" + subject + "': " + error.full_text());
}

std::uint64_t log_dropped(const vozira_shared::nats::NatsSubscription& subscription, std::uint64_t reported,
                          std::string_view label, const std::string& subject) {
    // A running total, not a count per batch: with 5 reported and 8 now, 3 are logged and 8 goes
    // back to be passed in next time.
    const auto dropped = subscription.dropped();
    // Also keeps the unsigned subtraction below from wrapping.
    if (dropped > reported)
        nats_log.warn("[NATS] " + std::to_string(dropped - reported) + " " + std::string(label) + " messages on '" +
                      subject + "' dropped: they came faster than they were read");
    return dropped;
}

}  // namespace vozira_kelvo::infra::nats_manager
