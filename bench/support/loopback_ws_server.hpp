#pragma once
// A loopback Beast WebSocket server for benchmarks: on a thread of its own it accepts one
// connection after another and hands each, after the WebSocket handshake, to its owner's
// function, which talks to the client until it returns.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace vk_bench {

class LoopbackWsServer {
public:
    using Stream = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

    explicit LoopbackWsServer(std::function<void(Stream&)> serve)
        : serve_(std::move(serve)),
          acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}),
          thread_([this] { accept_each(); }) {}
    ~LoopbackWsServer() {
        stopping_ = true;
        // Wakes the accept with a connection that is dropped at once.
        boost::asio::ip::tcp::socket poke(io_);
        boost::system::error_code ignored;
        poke.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    LoopbackWsServer(const LoopbackWsServer&) = delete;
    LoopbackWsServer& operator=(const LoopbackWsServer&) = delete;

    unsigned short port() const { return acceptor_.local_endpoint().port(); }

private:
    void accept_each() {
        while (!stopping_) {
            boost::asio::ip::tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec || stopping_) continue;
            Stream ws(std::move(socket));
            ws.accept(ec);
            if (!ec) serve_(ws);
        }
    }

    std::function<void(Stream&)> serve_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace vk_bench
