/*
 * Logs a user on to CQG over a new WebSocket and hands the open connection to a session. Control
 * runs in a fixed order: check the request, connect, send the logon and wait for its result,
 * request the accounts and wait for them, then store the command channel and start the session.
 * Both waits share one reader of messages, which answers CQG's Pings itself and turns timeouts and
 * closings into errors worded for the step at hand. Errors travel as returned results, and a
 * failure before the handover closes the connection. The rest builds the messages and the URL and
 * reads CQG's base time.
 */
#include "workers/ostrel/adapters/cqg/session/logon.hpp"

#include <boost/asio/this_coro.hpp>

#include <cctype>
#include <chrono>

#include "shared/utils/logging.hpp"
#include "shared/utils/white_space.hpp"
#include "workers/ostrel/adapters/cqg/domain/accounts.hpp"
#include "workers/ostrel/adapters/cqg/session/connection.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/server_msg.hpp"
#include "workers/ostrel/state/cqg_session_state.hpp"

namespace ostrel::adapters::cqg {

namespace {

namespace asio = boost::asio;
using vozira_shared::error::into_api_error;
using vozira_shared::nats::nats_payload::ostrel::LoginUserDetails;
using Clock = std::chrono::steady_clock;

constexpr vozira_shared::utils::Logger logon_log{"ostrel::adapters::cqg::session::logon"};

// The client identity the Logon names.
constexpr std::string_view client_app_id = "Vozira";
constexpr std::string_view client_version = "Vozira";
constexpr std::string_view private_label = "mjafim-qmeav-lwo-0-157";
constexpr std::uint32_t protocol_version_minor = 270;
constexpr std::uint32_t protocol_version_major = 2;

bool blank(std::string_view text) { return vozira_shared::utils::trim_white_space(text).empty(); }

// Texts that come from CQG itself are passed without a key; the fixed wordings of this code carry
// one.
ApiError au0110(std::string message, std::optional<std::string> key = std::nullopt) {
    auto error = ApiError::from_code("AU0110").with_msg(std::move(message));
    return key ? std::move(error).with_key(std::move(*key)) : error;
}

// How the two waits of the logon word the connection's end, and how long each may take.
struct WaitWords {
    std::string_view closed_before;   // the stream ended
    std::string_view closed_default;  // a Close frame without a reason
    std::string_view closed_key;
    std::string_view closed_before_key;
    std::string_view timed_out;
    std::string_view timed_out_key;
    std::string_view ping_line;
};

// Filled by position, so the order of the strings must follow the fields of WaitWords.
constexpr WaitWords logon_words{
    "CQG WebAPI closed before returning a logon result",
    "CQG WebAPI closed the connection during logon",
    "AU0110.logonWebsocketClosed",
    "AU0110.logonResultMissing",
    "CQG WebAPI did not return a logon result in time",
    "AU0110.logonTimedOut",
    "CQG ping received; pong sent",
};

// Here both ways of closing share one key, while the logon tells a missing result from a closed
// socket.
constexpr WaitWords accounts_words{
    "CQG WebAPI closed before returning accounts",
    "CQG WebAPI closed while requesting accounts",
    "AU0110.accountsWebsocketClosed",
    "AU0110.accountsWebsocketClosed",
    "CQG accounts request timed out",
    "AU0110.accountsRequestTimedOut",
    "CQG ping received during accounts fetch; pong sent",
};

class Logon {
public:
    // Keeps a reference to the services, which must therefore outlive this object. The connection
    // is null until connect succeeds, so send and next_message may be called only after that.
    Logon(const LogonServices& services, std::string broker_instance, std::string username)
        : services_(services), instance_(std::move(broker_instance)), username_(std::move(username)) {}

    // Encodes and writes one message; AU0106 or WS0002.
    asio::awaitable<Result<std::monostate, ApiError>> send(const ClientMsg& message) {
        auto bytes = vozira_shared::error::api(encode_client_msg(message), "AU0106");
        if (!bytes) co_return std::move(bytes).error();
        // A write that exceeds the connection's write limit also ends up here as WS0002, with the
        // connection already closed.
        auto ec = co_await connection_->write(*bytes);
        if (ec) co_return into_api_error("WS0002", ec.message());
        co_return std::monostate{};
    }

    // The next decoded server message that is not a CQG Ping (those are answered here;
    // the round trip of one goes to `rtt` when given), or the wait's error.
    asio::awaitable<Result<ServerMsg, ApiError>> next_message(Clock::time_point deadline, const WaitWords& words,
                                                              std::optional<std::int64_t>* rtt) {
        // The deadline is a fixed point in time, so Pings and skipped frames do not lengthen the
        // wait.
        for (;;) {
            auto frame = co_await connection_->next_frame(deadline);
            if (!frame) co_return au0110(std::string(words.timed_out), std::string(words.timed_out_key));
            switch (frame->kind) {
                case CqgFrame::Kind::ended:
                    co_return au0110(std::string(words.closed_before), std::string(words.closed_before_key));
                case CqgFrame::Kind::failed: co_return into_api_error("WS0002", frame->data);
                case CqgFrame::Kind::close: {
                    // A Close frame without a status code and one with an empty reason both fall
                    // back to the default words.
                    auto reason = frame->close_reason.value_or("");
                    co_return au0110(reason.empty() ? std::string(words.closed_default) : reason,
                                     std::string(words.closed_key));
                }
                // This break leaves only the switch and goes on to decoding, whereas the continue
                // below goes back for the next frame.
                case CqgFrame::Kind::binary: break;
                default: continue;  // text, and control frames the stream answers itself
            }
            auto message = vozira_shared::error::api(decode_server_msg(frame->data), "AU0108");
            // A decoding error and an ordinary message leave by the same return; the caller tells
            // them apart.
            if (!message || !message->has_ping()) co_return message;
            // The time is taken before the Pong is written, so that write does not count in the
            // round trip.
            auto now = services_.unix_time_millis();
            auto ping_rtt = cqg_ping_rtt(message->ping().ping_utc_time(), now);
            // With several Pings, the last one that gave a round trip wins; one that gave none
            // leaves the earlier value in place.
            if (rtt && ping_rtt) *rtt = ping_rtt;
            auto sent = co_await send_cqg_pong(message->ping(), services_.unix_time_millis, *connection_);
            // A Pong that cannot be sent ends the wait with an error, even if the awaited answer
            // might still be on its way.
            if (!sent) co_return std::move(sent).error();
            logon_log.info(words.ping_line, {{"broker_instance", instance_},
                                             {"username", username_},
                                             {"rtt_ms", ping_rtt ? std::to_string(*ping_rtt) : std::string("none")}});
        }
    }

    asio::awaitable<Result<std::monostate, ApiError>> connect(const std::string& url) {
        // The last argument is the connection's write limit, so a single write may take up to one
        // keepalive period.
        auto opened = co_await CqgConnection::open(url, services_.settings.connect_timeout,
                                                   services_.settings.keepalive_period);
        if (!opened) co_return std::move(opened).error();
        connection_ = std::move(*opened);
        co_return std::monostate{};
    }

    const std::shared_ptr<CqgConnection>& connection() const { return connection_; }

private:
    const LogonServices& services_;
    const std::string instance_;
    const std::string username_;
    std::shared_ptr<CqgConnection> connection_;
};

// What the logon leaves for later steps. sent_at is in wall-clock milliseconds and serves to
// estimate a round trip when no Ping gave one.
struct LogonOutcome {
    std::string token;
    std::optional<std::int64_t> base_time;
    std::optional<std::int64_t> ping_rtt;
    std::int64_t sent_at;
};

asio::awaitable<Result<LogonOutcome, ApiError>> log_on(Logon& logon, const AuthLoginRequest& request,
                                                       const LogonServices& services, const std::string& instance) {
    auto logon_message = build_logon_message(request);
    auto sent = co_await logon.send(logon_message);
    if (!sent) co_return std::move(sent).error();
    // The sending time is read after the write has finished, so a slow write does not count in the
    // estimate.
    LogonOutcome outcome{{}, std::nullopt, std::nullopt, services.unix_time_millis()};
    logon_log.info("CQG logon request sent", {{"broker_instance", instance}, {"username", request.username}});

    // The wait starts once the message is out and uses the steady clock, so changes to the system
    // time do not move the deadline.
    const auto deadline = Clock::now() + services.settings.logon_wait;
    for (;;) {
        auto message = co_await logon.next_message(deadline, logon_words, &outcome.ping_rtt);
        if (!message) co_return std::move(message).error();
        // The result is looked at before the user messages, so a message holding both is judged by
        // its result.
        if (message->has_logon_result()) {
            const auto& result = message->logon_result();
            // Zero is the only code taken as success.
            if (result.result_code() != 0) {
                if (result.has_text_message() && !result.text_message().empty()) co_return au0110(result.text_message());
                co_return au0110("CQG logon failed", "AU0110.logonFailed");
            }
            outcome.token = result.has_session_token() ? result.session_token() : "cqg:" + request.username;
            // A base time that is absent or cannot be parsed leaves the field empty and does not
            // fail the logon.
            if (!blank(result.base_time())) outcome.base_time = parse_cqg_base_time_millis(result.base_time());
            co_return outcome;
        }
        // A user message that arrives before the result ends the logon with the text of the first
        // one. Any other message is dropped and the wait goes on.
        if (!message->user_messages().empty()) co_return au0110(message->user_messages(0).text());
    }
}

asio::awaitable<Result<FetchedAccounts, ApiError>> perform_accounts_request(Logon& logon, const LogonServices& services,
                                                                            const std::string& instance,
                                                                            const std::string& username) {
    logon_log.info("CQG accounts request sent", {{"broker_instance", instance}, {"username", username}});
    auto request = build_accounts_request_message();
    auto sent = co_await logon.send(request);
    if (!sent) co_return std::move(sent).error();
    const auto deadline = Clock::now() + services.settings.accounts_wait;
    for (;;) {
        // No place for a round trip is given, so Pings answered during this wait leave the logon's
        // value unchanged.
        auto message = co_await logon.next_message(deadline, accounts_words, nullptr);
        if (!message) co_return std::move(message).error();
        auto numbers = parse_accounts_from_server_msg(*message);
        if (!numbers) co_return std::move(numbers).error();
        // The outer result tells of a parsing error, the inner optional whether this message held
        // accounts at all; without them the loop waits for another message.
        if (!*numbers) continue;
        auto accounts = parse_trade_accounts_from_server_msg(*message);
        if (!accounts) co_return std::move(accounts).error();
        // The trade accounts are read from the same message, and when it has none the list is
        // empty rather than an error.
        FetchedAccounts fetched{std::move(**numbers), accounts->value_or(std::vector<CqgTradeAccount>{})};
        logon_log.info("CQG accounts response received", {{"broker_instance", instance},
                                                          {"username", username},
                                                          {"account_count", std::to_string(fetched.trader_accs.size())}});
        co_return fetched;
    }
}

// Reads `count` ASCII digits at `at`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
    // Too short a text fails before any character is read. On every failure the position stays
    // where it was, since it advances only at the end.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return std::nullopt;
        // For "2025" the value runs 2, 20, 202, 2025. Callers ask for at most four digits, so an
        // int cannot overflow.
        value = value * 10 + (c - '0');
    }
    at += count;
    return value;
}

// Takes one character if it is among those in any_of, so "Tt" accepts either case. At the end of
// the text it fails without moving.
bool expect(std::string_view text, std::size_t& at, std::string_view any_of) {
    if (at >= text.size() || any_of.find(text[at]) == std::string_view::npos) return false;
    ++at;
    return true;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the end of its year.
    y -= m <= 2;
    // The adjustment by 399 makes the division round down for negative years too, which keeps the
    // year within the era between 0 and 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year becomes 1969, era 4, year of era 369 and day of year 306. The day of
    // era is then 135080, and 584388 + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool valid_day(int year, int month, int day) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is checked first because it indexes the table; the && stops before an index out of
    // range. February gains a day in 2000 but not in 1900.
    return month >= 1 && month <= 12 && day >= 1 && day <= lengths[month - 1] + (month == 2 && leap);
}

}  // namespace

// The services are held by reference across every suspension, so they must live until this
// coroutine ends.
asio::awaitable<Result<LoginSuccess, ApiError>> perform_logon(service::NatsClient client, AuthLoginRequest request,
                                                             NetworkEndpoint endpoint, std::string broker_instance,
                                                             const LogonServices& services) {
    // Runs before any network work, so a blank user name or password opens no connection.
    auto valid = validate_login_request(request);
    if (!valid) co_return std::move(valid).error();
    const auto url = build_cqg_ws_url(endpoint);
    logon_log.info("CQG WebAPI connect start",
                   {{"broker_instance", broker_instance}, {"username", request.username}, {"ws_url", url}});
    Logon logon(services, broker_instance, request.username);
    auto connected = co_await logon.connect(url);
    if (!connected) co_return std::move(connected).error();
    // The connection is closed unless the session takes it.
    ClosesConnection unless_handed_over{logon.connection()};
    logon_log.info("CQG WebAPI socket connected",
                   {{"broker_instance", broker_instance}, {"username", request.username}, {"ws_url", url}});

    auto outcome = co_await log_on(logon, request, services, broker_instance);
    if (!outcome) co_return std::move(outcome).error();
    auto accounts = co_await perform_accounts_request(logon, services, broker_instance, request.username);
    if (!accounts) co_return std::move(accounts).error();

    auto executor = co_await asio::this_coro::executor;
    auto [sender, receiver] = make_command_channel(executor);
    // Taken before the sender is moved away. Being weak, it lets the session refer to its own
    // channel without keeping it alive.
    std::weak_ptr<state::CqgCommandChannel> own_sender = sender;
    // The sender is stored before the session starts, so the channel is already in the shared
    // state when the session begins to run.
    co_await state::cqg_session().store(std::move(sender));
    // Moving the connection out leaves the guard with a null pointer, so its destructor no longer
    // closes anything; from here the connection belongs to the session. The values are given by
    // position and must follow the order of the fields.
    CqgSessionStart start{std::move(unless_handed_over.connection),
                          outcome->base_time,
                          std::move(client),
                          request.username,
                          broker_instance,
                          accounts->trade_accounts,
                          std::move(receiver),
                          std::move(own_sender),
                          services.settings,
                          services.unix_time_millis,
                          services.publish_executor};
    co_await services.start_session(std::move(start));

    const auto now = services.unix_time_millis();
    // Without a round trip from a Ping, the time since the logon was sent stands in: sent at 1000
    // and now 1250 gives 250. It also spans the accounts request and the session start, so it runs
    // higher than a bare round trip. If the wall clock went back, the result is 0 rather than
    // negative.
    const std::int64_t rtt = outcome->ping_rtt.value_or(now > outcome->sent_at ? now - outcome->sent_at : 0);
    logon_log.info("CQG login success RTT computed", {{"broker_instance", broker_instance},
                                                      {"username", request.username},
                                                      {"ws_rtt_ms", std::to_string(rtt)}});
    co_return LoginSuccess{std::move(outcome->token), LoginUserDetails{std::move(accounts->trader_accs)},
                           static_cast<std::uint64_t>(rtt)};
}

// The user name is checked first, so a request with both fields blank reports the user name.
// Trimming serves only this test; the logon message carries both values as given.
Result<std::monostate, ApiError> validate_login_request(const AuthLoginRequest& request) {
    if (blank(request.username))
        return ApiError::from_code("US0001")
            .with_var("user_id", "")
            .with_msg("Username is required")
            .with_key("US0001.usernameRequired");
    if (blank(request.password))
        return ApiError::from_code("US0002").with_msg("Password is required").with_key("US0002.passwordRequired");
    return std::monostate{};
}

std::string build_cqg_ws_url(const NetworkEndpoint& endpoint) {
    std::string address(vozira_shared::utils::trim_white_space(endpoint.ip));
    while (!address.empty() && address.back() == '/') address.pop_back();
    // Port 0 means none was given and adds nothing to the URL.
    const std::string port = endpoint.port == 0 ? std::string() : ":" + std::to_string(endpoint.port);
    const bool has_scheme = address.starts_with("ws://") || address.starts_with("wss://");
    if (!has_scheme) return "wss://" + address + port;
    // The port goes after the authority, before any path.
    const auto authority_start = address.find("://") + 3;
    const auto path = address.find('/', authority_start);
    const auto authority_end = path == std::string::npos ? address.size() : path;
    // The search runs backwards from the end of the authority, so colons in the path are not seen.
    // The check against the authority's start rules out the colon of the scheme.
    const auto colon = address.rfind(':', authority_end - 1);
    if (colon != std::string::npos && colon >= authority_start) {
        bool digits = true;
        for (auto i = colon + 1; i < authority_end; ++i) digits = digits && std::isdigit(static_cast<unsigned char>(address[i]));
        if (digits) return address;
    }
    return address.insert(authority_end, port);
}

// Reads from left to right with one shared position, and the first part that does not fit makes
// the whole result empty. A text that ends right after the seconds is taken as UTC.
std::optional<std::int64_t> parse_cqg_base_time_millis(std::string_view text) {
    std::size_t at = 0;
    auto year = digits(text, at, 4);
    if (!year || !expect(text, at, "-")) return std::nullopt;
    auto month = digits(text, at, 2);
    if (!month || !expect(text, at, "-")) return std::nullopt;
    auto day = digits(text, at, 2);
    if (!day || !expect(text, at, "Tt")) return std::nullopt;
    auto hour = digits(text, at, 2);
    if (!hour || !expect(text, at, ":")) return std::nullopt;
    auto minute = digits(text, at, 2);
    if (!minute || !expect(text, at, ":")) return std::nullopt;
    auto second = digits(text, at, 2);
    // The ranges are checked only once all the fields are read, because the length of a month
    // depends on the year. A second of 60 is refused.
    if (!second || !valid_day(*year, *month, *day) || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    std::int64_t nanos_of_second = 0;
    std::int64_t offset_seconds = 0;
    if (at < text.size()) {  // RFC 3339: a fraction, then the offset
        if (text[at] == '.') {
            ++at;
            // The first digit after the point counts 100,000,000 ns, so ".25" gives 250,000,000.
            // After nine digits the scale reaches 0, and further digits are accepted but add
            // nothing.
            std::int64_t scale = 100'000'000;
            const auto first = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                nanos_of_second += (text[at] - '0') * scale;
                scale /= 10;
                ++at;
            }
            // A point must be followed by at least one digit.
            if (at == first) return std::nullopt;
        }
        if (expect(text, at, "Zz")) {
            offset_seconds = 0;
        } else {
            // The sign is noted before expect moves past it. A text with a fraction but no offset
            // fails at the next line.
            const bool east = at < text.size() && text[at] == '+';
            if (!expect(text, at, "+-")) return std::nullopt;
            auto offset_hours = digits(text, at, 2);
            if (!offset_hours || !expect(text, at, ":")) return std::nullopt;
            auto offset_minutes = digits(text, at, 2);
            if (!offset_minutes || *offset_hours > 23 || *offset_minutes > 59) return std::nullopt;
            // The offset is subtracted below to reach UTC: 12:00 at +02:00 has an offset of 7200
            // seconds and becomes 10:00.
            offset_seconds = (east ? 1 : -1) * (*offset_hours * 3600 + *offset_minutes * 60);
        }
        // Anything left after the offset makes the text invalid.
        if (at != text.size()) return std::nullopt;
    }
    // 1970-01-02T00:00:01Z gives 1 * 86400 + 1 = 86401 seconds.
    const std::int64_t seconds = days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) *
                                     86400 +
                                 *hour * 3600 + *minute * 60 + *second - offset_seconds;
    // Four-digit years reach 9999, and their nanoseconds do not fit in 64 bits, so the product is
    // formed in 128. The milliseconds fit again.
    const __int128 nanos = static_cast<__int128>(seconds) * 1'000'000'000 + nanos_of_second;
    // The division cuts off what is below a millisecond: a fraction of .123999 counts as 123 ms.
    return static_cast<std::int64_t>(nanos / 1'000'000);
}

ClientMsg build_logon_message(const AuthLoginRequest& request) {
    ClientMsg message;
    auto& logon = *message.mutable_logon();
    logon.set_user_name(request.username);
    logon.set_password(request.password);
    logon.set_client_app_id(std::string(client_app_id));
    logon.set_client_version(std::string(client_version));
    logon.set_private_label(std::string(private_label));
    logon.set_drop_concurrent_session(true);
    logon.set_protocol_version_minor(protocol_version_minor);
    logon.set_protocol_version_major(protocol_version_major);
    return message;
}

ClientMsg build_accounts_request_message() {
    ClientMsg message;
    auto& request = *message.add_information_requests();
    // Uses a fixed id, unlike the contract metadata requests, which take a fresh one each.
    request.set_id(accounts_request_id);
    request.mutable_accounts_request()->set_include_details(false);
    return message;
}

}  // namespace ostrel::adapters::cqg
