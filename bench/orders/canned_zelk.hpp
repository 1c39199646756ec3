#pragma once
// A Zelk back-end reduced to what an order's round trip needs, so that the benchmark times
// our side only: plain HTTP and WebSocket on one loopback port, a thread per connection.
// REST: the login (any user and password), the enumeration tables the worker maps order
// codes with, and an empty success for every other path (the sign-in's catalogue load). On
// the WebSocket: the session's authentication, its heartbeat, and each outright add
// answered at once with a "working" order update carrying the add's client order id. It
// notes when each add arrived, for the per-hop split.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace vk_bench {

class CannedZelk {
public:
    using Clock = std::chrono::steady_clock;

    CannedZelk() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}), accepting_([this] { accept_each(); }) {}
    ~CannedZelk() {
        stopping_ = true;
        // Wakes the accept with a connection that is dropped at once.
        boost::system::error_code ignored;
        Socket(io_).connect(acceptor_.local_endpoint(), ignored);
        accepting_.join();
        std::lock_guard lock(mutex_);
        for (auto& socket : sockets_) socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        for (auto& connection : connections_) connection.join();
    }
    CannedZelk(const CannedZelk&) = delete;
    CannedZelk& operator=(const CannedZelk&) = delete;

    std::string port() const { return std::to_string(acceptor_.local_endpoint().port()); }
    std::string base_url() const { return "http://127.0.0.1:" + port(); }

    // Whether the worker has asked for the trader's order updates (the end of its sign-in).
    bool orders_subscribed() const { return orders_subscribed_; }

    // When the add of `client_order_id` arrived; forgotten once taken.
    std::optional<Clock::time_point> take_add_arrival(const std::string& client_order_id) {
        std::lock_guard lock(mutex_);
        auto found = arrivals_.find(client_order_id);
        if (found == arrivals_.end()) return std::nullopt;
        auto at = found->second;
        arrivals_.erase(found);
        return at;
    }

private:
    using Socket = boost::asio::ip::tcp::socket;
    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    void accept_each() {
        while (!stopping_) {
            auto socket = std::make_shared<Socket>(io_);
            boost::system::error_code ec;
            acceptor_.accept(*socket, ec);
            if (ec || stopping_) continue;
            socket->set_option(boost::asio::ip::tcp::no_delay(true), ec);
            std::lock_guard lock(mutex_);
            sockets_.push_back(socket);
            connections_.emplace_back([this, socket] { serve(*socket); });
        }
    }

    void serve(Socket& socket) {
        boost::beast::flat_buffer buffer;
        boost::system::error_code ec;
        for (;;) {
            Request request;
            boost::beast::http::read(socket, buffer, request, ec);
            if (ec) return;
            if (boost::beast::websocket::is_upgrade(request)) return talk(socket, request);
            boost::beast::http::response<boost::beast::http::string_body> response{boost::beast::http::status::ok,
                                                                                     request.version()};
            response.set(boost::beast::http::field::content_type, "application/json");
            response.keep_alive(request.keep_alive());
            response.body() = rest_answer(request.target());
            response.prepare_payload();
            boost::beast::http::write(socket, response, ec);
            if (ec || !request.keep_alive()) return;
        }
    }

    static std::string success(std::string_view result) {
        return R"({"response_code":0,"result":)" + std::string(result) +
               R"(,"message":"success","error_message":"","error_code":"","action_message":""})";
    }

    static std::string rest_answer(std::string_view target) {
        if (target.ends_with("/user/login"))
            return success(R"({"token":"bench-token","refresh_token":"bench-refresh",)"
                           R"("user_details":{"user_id":"bench","trader_accs":["BENCH01"]}})");
        if (target.ends_with("/user/metadata/enum_mappings"))
            return success(R"({"order_status":{"3":"Working"},"order_type":{"1":"Market","2":"Limit"},)"
                           R"("order_side":{"1":"Buy","2":"SELL"},"open_close":{"0":"Open"},"hedge_flag":{"1":"Speculate"}})");
        if (target.ends_with("/user/metadata/contract_list")) return success("{}");
        return success("[]");
    }

    void talk(Socket& socket, const Request& request) {
        boost::beast::websocket::stream<Socket&> ws(socket);
        boost::system::error_code ec;
        ws.accept(request, ec);
        ws.text(true);
        boost::beast::flat_buffer buffer;
        while (!ec) {
            buffer.clear();
            ws.read(buffer, ec);
            if (ec) return;
            const std::string_view frame(static_cast<const char*>(buffer.data().data()), buffer.size());
            if (auto reply = answer(frame)) ws.write(boost::asio::buffer(*reply), ec);
        }
    }

    std::optional<std::string> answer(std::string_view frame) {
        if (frame.find(R"("session:authenticate")") != std::string_view::npos)
            return R"({"type":"auth","response_code":0,"message":"authenticated"})";
        // The worker drops a connection whose heartbeats go unanswered, as a real back-end's are.
        if (frame.find(R"("event":"ping")") != std::string_view::npos) return R"({"type":"pong","response_code":0})";
        if (frame.find(R"("user:trade_order:subscribe")") != std::string_view::npos) orders_subscribed_ = true;
        if (frame.find(R"("user:trade_order:outright:add")") == std::string_view::npos) return std::nullopt;
        const auto arrived = Clock::now();
        const auto id = client_order_id(frame);
        {
            std::lock_guard lock(mutex_);
            arrivals_[id] = arrived;
        }
        return working_update(id);
    }

    static std::string client_order_id(std::string_view frame) {
        constexpr std::string_view key = R"("client_order_id":")";
        const auto start = frame.find(key);
        if (start == std::string_view::npos) return {};
        const auto from = start + key.size();
        return std::string(frame.substr(from, frame.find('"', from) - from));
    }

    static std::string working_update(const std::string& id) {
        return R"({"type":"pbOrderInfo","response_code":0,"result":{"api_id":"bench","user_id":"bench",)"
               R"("trader_account":"BENCH01","exchange_name":"TGX","contract_name":"tb","contract_date":"202612",)"
               R"("order_id":"O-)" + id + R"(","order_status":3,"order_type":2,"order_side":1,"lots":1,"amount_filled":0,)"
               R"("price_1":"100","price_2":"","average_price":"","non_exec_reason":"",)"
               R"("last_updated_time":"2026-12-16 09:00:00","submit_time":"2026-12-16 09:00:00",)"
               R"("client_order_id":")" + id + R"(","original_order_id":"","good_till_date":"","open_close":0,)"
               R"("hedge_flag":1,"idb":"","c_book":"","c_strategy":"","fok_fak":null,"min_volume":0,)"
               R"("trade_date":"20261216","is_fixed_price":false,"remarks":"","order_reference":"",)"
               R"("broker_contract_symbol":"tb202612","exchange_update_time":"","insert_time":"",)"
               R"("related_order":"","related_order_id":"","auto_close_price":"","auto_cancel_time":"",)"
               R"("upstream_open_close":0,"original_user_id":"","prev_client_order_id":""}})";
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> orders_subscribed_{false};
    std::mutex mutex_;
    std::unordered_map<std::string, Clock::time_point> arrivals_;
    std::list<std::shared_ptr<Socket>> sockets_;
    std::list<std::thread> connections_;
    std::thread accepting_;  // last: it runs on everything above
};

}  // namespace vk_bench
