// The worker's WebSocket client receiving small text messages from a loopback Beast server,
// against a bare Beast read loop receiving the same messages in the same run.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <thread>

#include "bench/support/peer_ratios.hpp"
#include "workers/ostrel/ws/ws_client.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

constexpr int messages = 100'000;
const std::string message = R"({"event":"price","p":101.25})";

// Accepts one connection after another and sends each `messages` text messages, then a close.
class Sender {
public:
    Sender() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}), thread_([this] { serve(); }) {}
    ~Sender() {
        stopping_ = true;
        // Wakes the accept with a connection that is dropped at once.
        tcp::socket poke(io_);
        boost::system::error_code ignored;
        poke.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    std::string port() const { return std::to_string(acceptor_.local_endpoint().port()); }

private:
    void serve() {
        while (!stopping_) {
            tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec || stopping_) continue;
            websocket::stream<tcp::socket> ws(std::move(socket));
            ws.accept(ec);
            if (ec) continue;
            ws.text(true);
            for (int i = 0; i < messages && !ec; ++i) ws.write(asio::buffer(message), ec);
            ws.close(websocket::close_code::normal, ec);
        }
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

Sender& sender() {
    static Sender instance;
    return instance;
}

void BM_BareBeastReadLoop(benchmark::State& state) {
    for (auto _ : state) {
        asio::io_context io;
        websocket::stream<tcp::socket> ws(io);
        tcp::resolver resolver(io);
        asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", sender().port()));
        ws.handshake("127.0.0.1", "/");
        beast::flat_buffer buffer;
        int received = 0;
        boost::system::error_code ec;
        while (received < messages) {
            ws.read(buffer, ec);
            if (ec) break;
            benchmark::DoNotOptimize(buffer.data().data());
            buffer.consume(buffer.size());
            ++received;
        }
        if (received != messages) state.SkipWithError("the loop missed messages");
    }
    state.SetItemsProcessed(state.iterations() * messages);
}

void BM_WsClient(benchmark::State& state) {
    for (auto _ : state) {
        asio::io_context io;
        auto [stop, shutdown] = ostrel::runtime::make_unbounded_channel<std::monostate>(io.get_executor());
        std::optional<ostrel::ws::ShutdownSender> stop_sender(std::move(stop));
        int received = 0;
        auto client = ostrel::ws::WsClient::create("ws://127.0.0.1:" + sender().port() + "/")
                          .with_message_router([&](const ostrel::ws::WsMessage& m)
                                                   -> ostrel::Result<std::monostate, ostrel::ws::ApiError> {
                              benchmark::DoNotOptimize(m.data.data());
                              if (m.kind == ostrel::ws::WsMessage::Kind::text && ++received == messages) stop_sender.reset();
                              return std::monostate{};
                          });
        asio::co_spawn(
            io,
            [client = std::move(client), shutdown = std::move(shutdown)]() mutable -> asio::awaitable<void> {
                co_await std::move(client).run(std::move(shutdown));
            },
            asio::detached);
        io.run();
        if (received != messages) state.SkipWithError("the client missed messages");
    }
    state.SetItemsProcessed(state.iterations() * messages);
}

BENCHMARK(BM_BareBeastReadLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WsClient)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vk_bench::run_against_peers(argc, argv, 5,
                                       {{"messages/s WsClient / bare Beast read loop", "BM_WsClient",
                                         "BM_BareBeastReadLoop", "items_per_second", 1 / 1.3, ">="}});
}
