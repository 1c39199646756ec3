/*
 * Watches outright order actions and raises an alert when one stays unsettled past its deadline.
 * Registering builds the alert, publishes it and starts a timer; an order update, a refusal, a
 * failed send or the trader resolves it, and otherwise the timer activates it. Each change is
 * emitted at once and saved through the writer thread. Operations on alerts hold trader_mutex_
 * shared, while signing a trader in or out holds it exclusively and raises generation_, which
 * makes older timers ineffective. Timer tasks reach the service through a shared Life record, so
 * they may outlast it.
 */
#include "desktop/services/orders_services/order_alert_service.hpp"

#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <utility>

#include "desktop/app/async_runtime.hpp"
#include "desktop/infra/persistence/app_paths.hpp"
#include "desktop/infra/persistence/persistence.hpp"
#include "desktop/outbound_events/emit_managers.hpp"
#include "desktop/services/orders_services/orders_log.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/ascii.hpp"
#include "shared/utils/clock.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::services::orders_services {

namespace {

namespace dm = domain::trade_dm;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using vozira_shared::utils::non_blank;
using vozira_shared::utils::now_millis;

// A time-out restarted from a file never waits longer than this (a hostile deadline would
// overflow the timer); a legitimate one lies at most a minute after its creation.
constexpr std::chrono::milliseconds longest_wait = std::chrono::hours(24);
// How long a logout or a trader's dismissal waits for the snapshot to be written.
constexpr std::chrono::milliseconds flush_limit = std::chrono::seconds(2);
// The changes of this long share one snapshot of the file.
constexpr std::chrono::milliseconds gather_interval{100};

// The enumeration value's name (not its wire string) in lower case: StopLimit gives stoplimit.
template <class E>
std::string lower_name(E value) {
    // The enumerator's number is the index into the codec's name table, so the table must list the
    // names in the enumeration's order.
    auto name = std::string(vozira_shared::json::Codec<E>::table.debug[static_cast<std::size_t>(value)]);
    std::ranges::transform(name, name.begin(), [](char c) { return vozira_shared::utils::to_ascii_lower(c); });
    return name;
}

template <class E>
std::optional<std::string> lower_name(const std::optional<E>& value) {
    return value ? std::optional(lower_name(*value)) : std::nullopt;
}

// Joins exchange, contract and date with backslashes, as in "EX\au\2501". If one of them is blank
// there is no symbol at all, rather than a partial one.
std::optional<std::string> contract_symbol(const ostrel::NewOutrightOrder& order) {
    auto exchange = non_blank(order.exchange_name);
    auto contract = non_blank(order.contract_name);
    auto date = non_blank(order.contract_date);
    if (!exchange || !contract || !date) return std::nullopt;
    return *exchange + "\\" + *contract + "\\" + *date;
}

dm::OrderAlert submit_fields(const ostrel::NewOutrightOrder& order, std::string client_order_id) {
    dm::OrderAlert alert;
    alert.action = dm::OrderAlertAction::submit;
    alert.match_key = dm::OrderAlertMatchKey::client_order_id;
    // Copied here because the next line moves the id away.
    alert.match_value = client_order_id;
    alert.client_order_id = std::move(client_order_id);
    alert.account = non_blank(order.trader_account);
    alert.symbol = contract_symbol(order);
    alert.side = lower_name(order.order_side);
    alert.order_type = lower_name(order.order_type);
    return alert;
}

// The fields an amendment or a cancellation takes from the order it names, when known.
dm::OrderAlert known_order_fields(dm::OrderAlertAction action, std::string client_order_id,
                                  const std::optional<ostrel::Order>& known) {
    dm::OrderAlert alert;
    alert.action = action;
    alert.match_key = dm::OrderAlertMatchKey::client_order_id;
    alert.match_value = client_order_id;
    alert.client_order_id = std::move(client_order_id);
    // Without a stored order the alert still carries its action and client order id, which is
    // enough to match on.
    if (!known) return alert;
    alert.original_order_id = non_blank(known->original_order_id);
    alert.account = non_blank(known->trader_account);
    if (!known->contract_id.empty()) alert.symbol = known->contract_id;
    alert.side = lower_name(known->side);
    alert.order_type = lower_name(known->order_type);
    return alert;
}

}  // namespace

// The view points at the id held by the action, so it must not be used after the action is gone.
// Each kind of action has to have a client_order_id for this to compile.
std::string_view client_order_id_of(const ostrel::OutrightOrderAction& action) {
    return std::visit([](const auto& a) -> std::string_view { return a.client_order_id; }, action.value);
}

// Builds the alert's fields from the action: a new order describes itself, while an amendment or
// cancellation borrows what it lacks from `known`. An action with a blank client order id cannot
// be matched later and gives nothing.
std::optional<dm::OrderAlert> watched_fields(const ostrel::OutrightOrderAction& action,
                                             const std::optional<ostrel::Order>& known) {
    auto client_order_id = non_blank(client_order_id_of(action));
    if (!client_order_id) return std::nullopt;
    if (const auto* order = std::get_if<ostrel::NewOutrightOrder>(&action.value))
        return submit_fields(*order, std::move(*client_order_id));
    if (const auto* amend = std::get_if<ostrel::AmendOutrightOrder>(&action.value)) {
        auto alert = known_order_fields(dm::OrderAlertAction::amend, std::move(*client_order_id), known);
        // An amendment is matched by the original order id when the stored order has one;
        // otherwise the client order id set by known_order_fields remains the key.
        if (alert.original_order_id) {
            alert.match_key = dm::OrderAlertMatchKey::original_order_id;
            alert.match_value = *alert.original_order_id;
        }
        // An account named in the amendment takes precedence over the stored order's; a blank one
        // leaves the stored one in place.
        if (auto account = non_blank(amend->trader_account)) alert.account = std::move(account);
        alert.expected_price = amend->price1;
        alert.expected_lots = amend->lots;
        return alert;
    }
    // Reached only after the other two kinds were ruled out; std::get throws if the action holds
    // anything but a cancellation.
    const auto& cancel = std::get<ostrel::CancelOutrightOrder>(action.value);
    auto alert = known_order_fields(dm::OrderAlertAction::cancel, std::move(*client_order_id), known);
    if (cancel.order_type) alert.order_type = lower_name(*cancel.order_type);
    return alert;
}

// The service as its time-out tasks see it: gone once the service is.
struct OrderAlertService::Life {
    // Held by a timer handler for its whole run, so the destructor cannot go on while a handler is
    // using the service.
    std::mutex mutex;
    OrderAlertService* service;
};

OrderAlertService::OrderAlertService(app::AppHandle& app, state::OrderAlertState& alerts,
                                     const state::OrderState& orders, const state::SettingsState& settings)
    : app_(app), alerts_(alerts), orders_(orders), settings_(settings), life_(std::make_shared<Life>()) {
    life_->service = this;
}

// Detaches the timer tasks first: taking the mutex waits for a running handler, and later ones
// find no service. The life mutex is released before the trader mutex is taken, and only then is
// the last due snapshot queued.
OrderAlertService::~OrderAlertService() {
    {
        std::lock_guard lock(life_->mutex);
        life_->service = nullptr;
    }
    std::shared_lock lock(trader_mutex_);
    queue_due_snapshot_locked();  // the writer, destroyed next, writes it before it ends
}

// Switches the service to the trader's alerts file: saves what is due for the previous trader,
// empties the state, then reads the file and resumes its watches. A path that cannot be built
// fails before the lock is taken, so the current trader stays untouched.
Result<std::monostate, ApiError> OrderAlertService::load_for_trader(std::string_view username) {
    auto file = infra::persistence::user_scoped_path_for_username(app_.paths(), username, order_alerts_file_name);
    if (!file) return std::move(file).error();
    std::unique_lock lock(trader_mutex_);
    // Must come before the state is cleared and trader_file_ changes, because it takes the alerts
    // and the file name as they are at that moment.
    queue_due_snapshot_locked();
    // Timers started for the previous trader hold the old number and do nothing when they fire.
    ++generation_;
    alerts_.clear();
    trader_file_ = *file;
    writer_.forget(*file);
    auto text = infra::persistence::read_state_text(*file);
    if (!text) return set_aside(*file, vozira_shared::error::into_api_error("OR0001", text.error()));
    // No text to read is a normal start with no alerts, not a failure.
    if (!*text) return std::monostate{};
    auto snapshot = vozira_shared::json::read_text<dm::OrderAlertSnapshot>(**text);
    if (!snapshot) return set_aside(*file, vozira_shared::error::into_api_error("OR0001", snapshot.error()));
    alerts_.hydrate(*snapshot);
    const auto now = now_millis();
    for (const auto& version : alerts_.snapshot().alerts) {
        if (version.alert.status != dm::OrderAlertStatus::watching) continue;
        // Timers do not survive a restart, so each watching alert gets a new one for the time it
        // has left: at 10,000 a deadline of 12,000 waits 2,000 ms. A deadline of 9,000 has already
        // passed, so that alert is activated at once.
        if (now < version.alert.deadline_ms) spawn_timeout(version.alert.alert_id, version.alert.deadline_ms);
        else publish(alerts_.activate_due(version.alert.alert_id, now));
    }
    return std::monostate{};
}

// Queues the last snapshot while the file name and alerts are still there, then clears both. The
// wait for the disk comes after the lock is released, so other calls are not held up for its two
// seconds.
void OrderAlertService::close_trader() {
    {
        std::unique_lock lock(trader_mutex_);
        queue_due_snapshot_locked();
        ++generation_;
        trader_file_.reset();
        alerts_.clear();
    }
    if (!writer_.flush(flush_limit))
        orders_log.warn("[OrderAlert] the last alert snapshot of the signed-out trader was not written in time");
}

std::optional<std::string> OrderAlertService::register_outright_watch(const ostrel::OutrightOrderAction& action) {
    std::optional<ostrel::Order> known;
    // Only an amendment or a cancellation refers to an order that may already be stored; a new
    // order is not looked up.
    if (!std::holds_alternative<ostrel::NewOutrightOrder>(action.value))
        if (auto stored = orders_.find_by_client_order_id(client_order_id_of(action))) known = std::move(stored->order);
    auto fields = watched_fields(action, known);
    if (!fields) return std::nullopt;
    const auto timeout = settings_.close_actions().order_alert_timeout_ms;
    auto alert = state::OrderAlertState::build_order_alert(std::move(*fields), timeout, now_millis());
    // Held from registering to starting the timer, so the trader cannot change in between and the
    // timer records the generation its alert belongs to.
    std::shared_lock lock(trader_mutex_);
    auto version = alerts_.register_watch(std::move(alert));
    publish(version);
    spawn_timeout(version.alert.alert_id, version.alert.deadline_ms);
    return version.alert.alert_id;
}

// Ends the watch of an action whose request failed. If resolve_by_id gives back no version,
// nothing is emitted or saved.
void OrderAlertService::resolve_send_failed(std::string_view alert_id) {
    std::shared_lock lock(trader_mutex_);
    publish(alerts_.resolve_by_id(alert_id, now_millis(), dm::OrderAlertResolveReason::send_failed));
}

void OrderAlertService::resolve_for_order_update(const ostrel::Order& update) {
    std::shared_lock lock(trader_mutex_);
    publish(alerts_.resolve_matching_order(update, now_millis()));
}

// Returns the changed versions to the caller as well as publishing them.
std::vector<OrderAlertWithSeq> OrderAlertService::resolve_refused(std::string_view client_order_id) {
    std::shared_lock lock(trader_mutex_);
    auto resolved = alerts_.resolve_refused(client_order_id, now_millis());
    publish(resolved);
    return resolved;
}

std::optional<OrderAlertWithSeq> OrderAlertService::acknowledge(std::string_view alert_id) {
    std::shared_lock lock(trader_mutex_);
    auto version = alerts_.acknowledge(alert_id, now_millis());
    publish(version);
    // The trader's own decision is not left to the gathering timer: the call waits up to two
    // seconds for the write, and a slower one is logged without changing the result.
    if (version) write_now_locked();
    return version;
}

std::optional<OrderAlertWithSeq> OrderAlertService::resolve_manual(std::string_view alert_id) {
    std::shared_lock lock(trader_mutex_);
    auto version = alerts_.resolve_by_id(alert_id, now_millis(), dm::OrderAlertResolveReason::manual);
    publish(version);
    if (version) write_now_locked();
    return version;
}

// Emits each version in the order given, then marks the file as due once for the whole group.
// Callers hold trader_mutex_, which is not taken here.
void OrderAlertService::publish(std::span<const OrderAlertWithSeq> versions) {
    if (versions.empty()) return;
    for (const auto& version : versions) outbound_events::EmitOrderAlertManager::emit_alert(app_, version);
    persist_snapshot_best_effort();
}

void OrderAlertService::publish(const std::optional<OrderAlertWithSeq>& version) {
    if (version) publish(std::span(&*version, 1));
}

void OrderAlertService::persist_snapshot_best_effort() {
    // Only the change that turns the flag on starts a timer. Changes at 0, 30 and 90 ms share the
    // timer of the first, which fires at about 100 ms and saves a snapshot containing all three.
    if (snapshot_due_.exchange(true)) return;  // the write gathered for an earlier change takes this one too
    // One snapshot for the changes of a short while, taken off the order's path: a trading
    // burst costs one copy and one write of the file, not one for each order.
    auto timer = std::make_shared<boost::asio::steady_timer>(app::async_runtime(), gather_interval);
    // The handler holds the timer itself, because destroying a timer cancels its wait, and it
    // holds life_ rather than `this`, since the service may be gone by then.
    timer->async_wait([timer, life = life_](const boost::system::error_code&) {
        std::lock_guard lock(life->mutex);
        if (!life->service) return;
        // The order is life mutex first, then trader mutex, as in the deadline handler. Taking the
        // life mutex while holding the trader mutex could deadlock with these handlers.
        std::shared_lock trader(life->service->trader_mutex_);
        life->service->queue_due_snapshot_locked();
    });
}

// Takes over the snapshot that publish has just marked as due. The gathering timer still fires
// later, but finds the flag off unless something changed since.
void OrderAlertService::write_now_locked() {
    queue_due_snapshot_locked();
    if (!writer_.flush(flush_limit))
        orders_log.warn("[OrderAlert] the trader's alert change was not written in time");
}

void OrderAlertService::queue_due_snapshot_locked() {
    // The flag is turned off before the snapshot is taken, so a change made meanwhile sets it
    // again and gets its own write. With no trader signed in the flag is still cleared and nothing
    // is queued.
    if (snapshot_due_.exchange(false) && trader_file_) writer_.queue(*trader_file_, alerts_.snapshot());
}

// Renames the file so that the next snapshot does not overwrite its content, and hands the error
// back whether or not the renaming worked. trader_file_ stays set, so the trader goes on with an
// empty list that is saved under the usual name.
ApiError OrderAlertService::set_aside(const std::filesystem::path& file, ApiError error) {
    auto aside = file;
    // Added after the whole file name, extension included; the time in milliseconds keeps files
    // set aside at different moments apart.
    aside += ".corrupt-" + std::to_string(now_millis());
    std::error_code failed;
    std::filesystem::rename(file, aside, failed);
    if (failed) orders_log.warn("[OrderAlert] failed to set the unreadable alerts file aside: " + failed.message());
    else orders_log.warn("[OrderAlert] the unreadable alerts file was set aside as " + aside.string());
    return error;
}

void OrderAlertService::spawn_timeout(std::string alert_id, std::uint64_t deadline_ms) {
    const auto now = now_millis();
    // The comparison comes before the subtraction because the numbers are unsigned: with a
    // deadline of 5,000 at 7,000, the difference would wrap to a huge value instead of giving 0.
    // The upper bound is 86,400,000 ms.
    const auto wait = std::min<std::uint64_t>(deadline_ms > now ? deadline_ms - now : 0, longest_wait.count());
    auto timer = std::make_shared<boost::asio::steady_timer>(app::async_runtime(), std::chrono::milliseconds(wait));
    timer->async_wait([timer, life = life_, alert_id = std::move(alert_id),
                       generation = generation_](const boost::system::error_code&) {
        std::lock_guard lock(life->mutex);
        if (life->service) life->service->on_deadline(alert_id, generation);
    });
}

// Runs when a watch's timer fires. Timers are not cancelled when an alert is resolved early, so
// this may come for one already settled; nothing is published unless activate_due gives back a
// version.
void OrderAlertService::on_deadline(const std::string& alert_id, std::uint64_t generation) {
    std::shared_lock lock(trader_mutex_);
    // Compared under the lock, so the trader cannot change between this check and the activation.
    if (generation != generation_) return;  // another trader's alerts by now
    publish(alerts_.activate_due(alert_id, now_millis()));
}

}  // namespace vozira_kelvo::services::orders_services
