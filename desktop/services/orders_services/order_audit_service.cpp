/*
 * Turns order updates into audit events, adds events to the trail in memory and has a thread of
 * its own write them to the day files. An event passes a length check, then the trail, which may
 * give none back; only what the trail returns is emitted and queued for the writer. The queue is
 * bounded and drops what it cannot take, so a slow disk does not hold up the caller. At the start
 * the stored events are read into the same trail, and append_event() calls wait_hydrated() before
 * adding to it. One mutex guards the writer's queue, its closing flags and the time of the last
 * prune.
 */
#include "desktop/services/orders_services/order_audit_service.hpp"

#include <pthread.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

#include "desktop/outbound_events/emit_managers.hpp"
#include "desktop/services/orders_services/order_audit_files.hpp"
#include "desktop/services/orders_services/orders_log.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/clock.hpp"
#include "shared/utils/siphash.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::services::orders_services {

namespace {

namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using vozira_shared::json::wire_string;
using vozira_shared::utils::non_blank;

// The full name stays in the log; Linux keeps 15 characters of a thread's name.
constexpr std::string_view writer_thread_name = "order-audit-persist";

// The byte stream of the fingerprint.
class FingerprintBytes {
public:
    // The byte 0xff occurs in no valid UTF-8, so it ends a text without doubt: "ab", "c" and "a",
    // "bc" give different bytes.
    void text(std::string_view t) {
        bytes_.append(t);
        bytes_.push_back('\xff');
    }
    // A presence word comes before the value, so a missing field differs from an empty text or a
    // zero.
    template <class T>
    void optional(const std::optional<T>& value) {
        word(value ? 1 : 0);
        if (value) plain(*value);
    }
    std::string take() { return std::move(bytes_); }

private:
    void word(std::uint64_t v) { little_endian(v, 8); }
    // Shifts fix the byte order whatever the machine's own is: 258 in four bytes is 02 01 00 00.
    void little_endian(std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    void plain(const std::string& t) { text(t); }
    void plain(std::int32_t v) { little_endian(static_cast<std::uint32_t>(v), 4); }
    // The bit pattern and not a printed number, so no rounding can make two different prices
    // alike.
    void plain(double v) { little_endian(std::bit_cast<std::uint64_t>(v), 8); }

    std::string bytes_;
};

std::optional<std::string> side_text(const ostrel::Order& update) {
    if (!update.side) return std::nullopt;
    return std::string(wire_string(*update.side));
}

std::optional<std::string> order_type_text(const ostrel::Order& update) {
    if (!update.order_type) return std::nullopt;
    return std::string(wire_string(*update.order_type));
}

// The first time that is not blank wins, in the order tried here: last update, submission,
// exchange update, insertion, timestamp. It becomes part of the audit id, so another order of
// preference would give the same update another id.
std::string watermark(const ostrel::Order& update) {
    for (const auto* time : {&update.last_updated_time, &update.submit_time})
        if (auto text = non_blank(*time)) return *text;
    if (auto text = non_blank(update.exchange_update_time)) return *text;
    for (const auto* time : {&update.insert_time, &update.timestamp})
        if (auto text = non_blank(*time)) return *text;
    return "no-watermark";
}

// The text price goes before the numeric one, but only when the whole text is a finite number.
std::optional<double> price_of(const ostrel::Order& update) {
    if (auto text = non_blank(update.price1)) {
        double number = 0;
        const auto* end = text->data() + text->size();
        // "12.5x" stops early, "1e999" is out of range and "inf" is not finite; each falls back to
        // update.price.
        auto [stop, failed] = std::from_chars(text->data(), end, number);
        if (failed == std::errc{} && stop == end && std::isfinite(number)) return number;
    }
    return update.price;
}

// The caller's label wins unless blank; after it the update's api_id, unless that begins with an
// underscore.
std::optional<std::string> router_of(const ostrel::Order& update, std::optional<std::string_view> router) {
    if (router)
        if (auto label = non_blank(*router)) return label;
    auto api_id = non_blank(update.api_id);
    if (api_id && !api_id->starts_with('_')) return api_id;
    return std::nullopt;
}

// The bytes of the event's texts.
std::size_t text_bytes(const OrderAuditEventInput& input) {
    std::size_t total = 0;
    // Walks the same member list as the serializer's names, so a text field added to
    // wire_members() is counted without a change here. Fields of other types add nothing.
    auto add = [&total]<class F>(const F& value) {
        if constexpr (std::is_same_v<F, std::string>) total += value.size();
        else if constexpr (std::is_same_v<F, std::optional<std::string>>) total += value ? value->size() : 0;
    };
    std::apply([&](const auto&... m) { (add(input.*(m.field)), ...); }, OrderAuditEventInput::wire_members());
    return total;
}

// The length of the event's line when it is over what a day file's line may hold. Only an
// event whose texts could reach that, each byte escaped at its longest (six bytes), is
// written out to be measured; the names, numbers and punctuation take less than the
// overhead.
std::optional<std::size_t> line_length_over_bound(const OrderAuditEventInput& input) {
    constexpr std::size_t overhead = 2'048;
    // Up to 174,421 text bytes pass here without being written out: six times that plus the
    // overhead is 1,048,574, just under the limit of 1,048,576.
    if (text_bytes(input) * 6 + overhead <= order_audit_longest_line) return std::nullopt;
    std::string line;
    try {
        // The largest 64-bit number has the most digits, so the measured line is no shorter than
        // the one written later under the event's real number.
        line = vozira_shared::json::write_text(OrderAuditEvent(std::numeric_limits<std::uint64_t>::max(), input));
    } catch (const std::exception&) {
        return std::nullopt;  // the writer reports what it cannot write
    }
    if (line.size() <= order_audit_longest_line) return std::nullopt;
    return line.size();
}

}  // namespace

// The fields and their order are part of the result: adding, dropping or moving one changes the
// fingerprint, and with it the audit id, of an unchanged update. Ids, status and times are left
// out because the audit id carries its own parts for them.
std::string order_update_fingerprint_bytes(const ostrel::Order& update) {
    FingerprintBytes bytes;
    bytes.text(update.contract_id);
    bytes.optional(update.trader_account);
    bytes.optional(side_text(update));
    bytes.optional(order_type_text(update));
    bytes.optional(update.lots);
    bytes.optional(update.qty);
    bytes.optional(update.amount_filled);
    bytes.optional(update.remaining_qty);
    bytes.optional(update.price1);
    bytes.optional(update.price2);
    bytes.optional(update.price);
    bytes.optional(update.average_price);
    bytes.optional(update.status_code);
    bytes.optional(update.non_exec_reason);
    return bytes.take();
}

// The audit id is built from the update alone and not from `now_ms`, so the same update received
// twice gets the same id.
OrderAuditEventInput order_update_audit_input(const ostrel::Order& update, std::optional<std::string_view> router,
                                              std::uint64_t now_ms) {
    const auto order_id = non_blank(update.order_id);
    const auto client_order_id = non_blank(update.client_order_id);
    const std::string status = update.status ? std::string(wire_string(*update.status)) : "updated";
    const auto bytes = order_update_fingerprint_bytes(update);
    // Sixteen hex digits and the closing zero. The padding keeps the length fixed: 0x2a ends in 2a
    // after fourteen zeros.
    char fingerprint[17];
    std::snprintf(fingerprint, sizeof fingerprint, "%016llx",
                  static_cast<unsigned long long>(vozira_shared::utils::siphash_1_3(
                      {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()})));
    OrderAuditEventInput input;
    // Fixed words stand in for missing ids, so the parts keep their places: order 42 without a
    // client id, status or time begins
    // "order-update:42:no-client-order-id:updated:no-watermark:content-".
    input.audit_id = "order-update:" + order_id.value_or("no-order-id") + ":" +
                     client_order_id.value_or("no-client-order-id") + ":" + status + ":" + watermark(update) +
                     ":content-" + fingerprint;
    // The day file is chosen by this time, so an update is filed under the day it was handled, not
    // under the exchange's time.
    input.timestamp_ms = now_ms;
    input.action = "update";
    input.status = status;
    input.source = "ostrel";
    input.actor_user_id = non_blank(update.user_id);
    if (!input.actor_user_id) input.actor_user_id = non_blank(update.original_user_id);
    input.entry_point = "ostrel";
    input.request_channel = "websocket_order_update";
    input.account = non_blank(update.trader_account);
    input.router = router_of(update, router);
    input.order_id = order_id;
    input.client_order_id = client_order_id;
    input.original_order_id = non_blank(update.original_order_id);
    input.related_order_id = non_blank(update.related_order_id);
    input.symbol = non_blank(update.contract_id);
    input.side = side_text(update);
    input.order_type = order_type_text(update);
    // Taken from the lots, not from update.qty; without lots the quantity stays empty.
    if (update.lots) input.qty = static_cast<double>(*update.lots);
    input.price = price_of(update);
    input.correlation_id = client_order_id ? client_order_id : order_id;
    return input;
}

// Without a folder there is no appender, and write() then reports each event as failed. No thread
// starts here.
OrderAuditWriter::OrderAuditWriter(std::optional<std::filesystem::path> folder, FailureReport report)
    : folder_(std::move(folder)), report_(std::move(report)) {
    if (folder_) appender_.emplace(*folder_);
}

// Does not wait for the disk: run() lets go of the mutex while it writes. An event that finds the
// queue closed or full is dropped with a warning, and those already queued keep their order.
void OrderAuditWriter::try_enqueue(state::SharedAuditEvent event) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        orders_log.warn("dropping item because bounded queue is disconnected queue=\"order audit persist\"");
        return;
    }
    if (queue_.size() >= capacity) {
        orders_log.warn("dropping item because bounded queue is full queue=\"order audit persist\"");
        return;
    }
    // Started with the first event and under the lock, so there is never more than one thread.
    // After close() has joined it, `closed_` turns callers away before they get here.
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
        // Linux refuses a longer name instead of shortening it, so it is cut to "order-audit-per"
        // first.
        const std::string short_name(writer_thread_name.substr(0, 15));
        ::pthread_setname_np(thread_.native_handle(), short_name.c_str());
    }
    queue_.push_back(std::move(event));
    wake_.notify_one();
}

// Refuses new events, gives the thread up to `limit` to empty the queue, then joins it. The limit
// covers the queue only: the join still waits for the line being written. If no event ever came,
// there is no thread and nothing to wait for.
void OrderAuditWriter::close(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    closed_ = true;
    wake_.notify_one();
    if (!wake_.wait_for(lock, limit, [this] { return queue_.empty(); }) || !queue_.empty()) {
        orders_log.warn(std::to_string(queue_.size()) + " order audit lines left unwritten at exit thread=\"" +
                        std::string(writer_thread_name) + "\"");
        // The thread sees this after the line in hand and leaves the rest of the queue.
        abandon_ = true;
    }
    // Released before the join, as run() needs the mutex to see the flags; holding it here would
    // lock both up.
    lock.unlock();
    if (thread_.joinable()) thread_.join();
}

// Called after the start's own prune, so that the first write does not go through the folder
// again.
void OrderAuditWriter::record_prune(std::uint64_t now_ms) {
    std::lock_guard lock(mutex_);
    last_prune_ms_ = now_ms;
}

void OrderAuditWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
        // A close alone does not end the loop: events still queued are written first, unless they
        // were given up.
        if (queue_.empty() || abandon_) return;
        auto event = std::move(queue_.front());
        queue_.pop_front();
        // Let go for the disk work, so that try_enqueue() and close() can go on meanwhile.
        lock.unlock();
        write(*event);
        lock.lock();
        wake_.notify_all();  // a close waits for the queue to empty
    }
}

// Runs on the writer's thread without the mutex, which it takes only for the prune time.
void OrderAuditWriter::write(const OrderAuditEvent& event) {
    auto failed = [&](const ApiError& error) {
        orders_log.warn("failed to persist order audit event error=\"" + error.error_msg + "\" audit_id=\"" +
                        event.audit_id + "\"");
        // Each failure is logged, but only the first of a run is reported: fail, fail, success,
        // fail makes two reports.
        if (!std::exchange(failing_, true)) report_(error);
    };
    if (!appender_)
        return failed(ApiError::from_code("OR0001").with_msg("failed to resolve order audit data dir: no data folder"));
    const auto now = vozira_shared::utils::now_millis();
    if (auto written = appender_->append(event, now); !written) return failed(written.error());
    failing_ = false;
    bool due = false;
    {
        std::lock_guard lock(mutex_);
        // A clock set back counts as no time passed.
        due = last_prune_ms_ == 0 || (now > last_prune_ms_ && now - last_prune_ms_ >= prune_interval_ms);
        // Set under the lock and before the prune, whose folder work then runs with the mutex
        // free.
        if (due) last_prune_ms_ = now;
    }
    if (due) prune_order_audit_logs(*folder_, now);
}

// The folder is settled once, here. The report function is called on the writer's thread, so the
// errors it emits come from there.
OrderAuditService::OrderAuditService(app::AppHandle& app, state::OrderAuditState& trail)
    : app_(app),
      trail_(trail),
      writer_(
          [&app]() -> std::optional<std::filesystem::path> {
              if (!app.paths().app_data_dir) return std::nullopt;
              return *app.paths().app_data_dir / order_audit_folder_name;
          }(),
          [&app](const ApiError& error) { outbound_events::EmitErrorManager::emit_error(app, error); }) {}

// Only names the folder; the appender creates it with its first line.
Result<std::filesystem::path, ApiError> OrderAuditService::order_audit_dir() const {
    if (!app_.paths().app_data_dir) {
        auto error = ApiError::from_code("OR0001").with_msg(
            "failed to resolve order audit data dir: neither XDG_DATA_HOME nor a home folder is set");
        error.log();
        return error;
    }
    return *app_.paths().app_data_dir / order_audit_folder_name;
}

Result<std::optional<OrderAuditEvent>, ApiError> OrderAuditService::append_event(OrderAuditEventInput input) {
    // Checked before anything else, so a refused event is neither in the trail nor emitted nor
    // queued.
    if (auto length = line_length_over_bound(input)) {
        auto error = ApiError::from_code("OR0001").with_var(
            "detail", "the order audit event's line of " + std::to_string(*length) + " bytes is longer than the " +
                          std::to_string(order_audit_longest_line) + " bytes a day file's line may hold");
        error.log();
        return error;
    }
    wait_hydrated();
    auto event = trail_.append(std::move(input));
    // None from the trail is no error: the caller gets an empty result, and nothing is emitted or
    // written.
    if (!event) return std::optional<OrderAuditEvent>{};
    outbound_events::EmitOrderAuditManager::emit_event(app_, *event);
    // Success means that the trail took the event, not that it is on disk; a line dropped or
    // failed later only shows in the log or the error report.
    writer_.try_enqueue(event);
    return std::optional<OrderAuditEvent>(*event);
}

void OrderAuditService::append_order_update(const ostrel::Order& update, std::optional<std::string_view> router) {
    if (auto appended = append_event(order_update_audit_input(update, router, vozira_shared::utils::now_millis()));
        !appended)
        orders_log.warn("failed to append order update audit event error=\"" + appended.error().display_text() + "\"");
}

Result<std::size_t, ApiError> OrderAuditService::hydrate_from_disk() {
    auto folder = order_audit_dir();
    if (!folder) return std::move(folder).error();
    const auto now = vozira_shared::utils::now_millis();
    // Pruned before the read, so expired files take none of the event and byte room.
    prune_order_audit_logs(*folder, now);
    writer_.record_prune(now);
    return trail_.hydrate(read_recent_order_audit_events_from_dir(*folder, order_audit_read_cap));
}

// Uses `this` on another thread, so the service must outlive the read. The shared future lets
// several callers wait for it, and a failed read still completes it, so they go on with what the
// trail holds.
void OrderAuditService::hydrate_in_background() {
    hydrated_ = std::async(std::launch::async, [this] {
                    if (auto read = hydrate_from_disk(); !read)
                        orders_log.warn("failed to hydrate order audit state error=\"" + read.error().display_text() +
                                        "\"");
                }).share();
}

}  // namespace vozira_kelvo::services::orders_services
