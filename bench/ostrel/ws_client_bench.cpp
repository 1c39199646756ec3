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

#include "bench/support/loopback_ws_server.hpp"
#include "bench/support/peer_ratios.hpp"
#include "workers/ostrel/ws/ws_client.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

// Both loops stop at this count and the sender sends exactly this many, so one constant must serve
// all three.
constexpr int messages = 100'000;
const std::string message = R"({"event":"price","p":101.25})";

// Sends each connection `messages` text messages, then a close.
vk_bench::LoopbackWsServer& sender() {
    // Built on the first call and kept, so both benchmarks use one port. The lambda serves each
    // connection from the start, giving every iteration a full stream.
    static vk_bench::LoopbackWsServer instance([](vk_bench::LoopbackWsServer::Stream& ws) {
        boost::system::error_code ec;
        ws.text(true);
        for (int i = 0; i < messages && !ec; ++i) ws.write(asio::buffer(message), ec);
        ws.close(websocket::close_code::normal, ec);
    });
    return instance;
}

void BM_BareBeastReadLoop(benchmark::State& state) {
    for (auto _ : state) {
        // Context, connection and handshake are made anew inside the timed loop, as in
        // BM_WsClient, so both rates carry that cost spread over 100,000 messages.
        asio::io_context io;
        websocket::stream<tcp::socket> ws(io);
        tcp::resolver resolver(io);
        asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(sender().port())));
        ws.handshake("127.0.0.1", "/");
        beast::flat_buffer buffer;
        int received = 0;
        boost::system::error_code ec;
        while (received < messages) {
            ws.read(buffer, ec);
            if (ec) break;
            benchmark::DoNotOptimize(buffer.data().data());
            // Beast's read appends to the buffer, so without this each message would pile up
            // behind the earlier ones.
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
        // Held in an optional so that the router can destroy the sender from inside its callback;
        // that is how the client is told to stop.
        std::optional<ostrel::ws::ShutdownSender> stop_sender(std::move(stop));
        int received = 0;
        auto client = ostrel::ws::WsClient::create("ws://127.0.0.1:" + std::to_string(sender().port()) + "/")
                          .with_message_router([&](const ostrel::ws::WsMessage& m)
                                                   -> ostrel::Result<std::monostate, ostrel::ws::ApiError> {
                              benchmark::DoNotOptimize(m.data.data());
                              // The count goes up only for text messages, because && skips the
                              // increment for other kinds. It equals 100,000 once, and the sender
                              // is dropped then.
                              if (m.kind == ostrel::ws::WsMessage::Kind::text && ++received == messages) stop_sender.reset();
                              return std::monostate{};
                          });
        // The lambda owns the client and the receiving end. With detached its outcome is dropped,
        // so a failed run shows only as a short count below.
        asio::co_spawn(
            io,
            [client = std::move(client), shutdown = std::move(shutdown)]() mutable -> asio::awaitable<void> {
                co_await std::move(client).run(std::move(shutdown));
            },
            asio::detached);
        // Blocks until the context has no work left, so the client's shutdown is timed along with
        // its messages.
        io.run();
        if (received != messages) state.SkipWithError("the client missed messages");
    }
    state.SetItemsProcessed(state.iterations() * messages);
}

BENCHMARK(BM_BareBeastReadLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WsClient)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // 1 / 1.3 is about 0.77: against a bare loop at 1,000,000 messages/s the client must reach
    // about 769,000.
    return vk_bench::run_against_peers(argc, argv, 5,
                                       {{"messages/s WsClient / bare Beast read loop", "BM_WsClient",
                                         "BM_BareBeastReadLoop", "items_per_second", 1 / 1.3, ">="}});
}
