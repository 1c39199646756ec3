// The floor of the tick-to-paint benchmark: the simulator's price stream read by the bare
// relay (a Beast read loop publishing each frame with libnats at once) into a bare libnats
// subscriber that hands each message to a plain WebKitGTK page in a window of the main
// window's size, holding a plain table with a row per contract; the page writes the
// message's last price into its contract's row and stamps the next animation frame. No
// cache, no worker, no grid in between: what reading, the bus and a web view cost on their
// own.
//   tick_to_paint_floor PRODUCTS CONTRACTS FRAMES
// Starts its own simulator (plain, PRODUCTS bulk products of CONTRACTS contracts each) and
// NATS server and subscribes every bulk contract; then prints {"control_port": N}, on which
// the benchmark plays its streams. Once FRAMES frames have reached the page, it prints one
// JSON object: per frame the same marks as the program's (read, published, received from the
// bus, handed to the page, page received, cell written, frame painted; milliseconds since
// the epoch), and ends.

#include <gtk/gtk.h>
#include <nats/nats.h>
#include <webkit2/webkit2.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/support/bare_price_relay.hpp"
#include "tests/support/nats_server.hpp"
#include "tests/support/zelk_sim.hpp"

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using nlohmann::json;

const std::string subject = "floor.price";

// The main window's size in the benchmark's demo run.
constexpr int window_width = 1200;
constexpr int window_height = 800;

// One plain page: the table, a row per contract with its last price, and the marks of each
// message it was handed.
constexpr const char* page = R"(<!doctype html><html><body><table id="rows"></table><script>
const cells = new Map()
function build(contracts) {
  const table = document.getElementById('rows')
  for (const contract of JSON.parse(contracts)) {
    const row = table.insertRow()
    row.insertCell().textContent = contract
    const last = row.insertCell()
    last.textContent = '-'
    cells.set(contract, last)
  }
}
const samples = []
let pending = []
function paint() {
  const painted = Date.now()
  for (const [seq, received] of pending) samples.push([seq, received, painted])
  pending = []
}
function show(frame, seq) {
  const received = Date.now()
  const price = JSON.parse(frame).result
  cells.get(price.contract_id).textContent = price.last.p
  if (pending.length === 0) requestAnimationFrame(paint)
  pending.push([seq, received])
}
</script></body></html>)";

struct Floor {
    WebKitWebView* view = nullptr;
    vk_bench::RelayMarks relayed;
    std::atomic<bool> relay_done{false};
    std::mutex mutex;  // guards the two below, written on libnats's thread
    std::vector<double> received_ms;
    std::vector<double> handed_ms;
    std::size_t frames = 0;
};

struct Delivery {
    Floor* floor;
    std::string frame;
    int seq;
};

gboolean hand_to_page(gpointer data) {
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    {
        std::lock_guard lock(delivery->floor->mutex);
        delivery->floor->handed_ms[delivery->seq] = vk_bench::epoch_ms();
    }
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "frame", "s", delivery->frame.c_str());
    g_variant_dict_insert(&arguments, "seq", "i", delivery->seq);
    webkit_web_view_call_async_javascript_function(delivery->floor->view, "show(frame, seq)", -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
    return G_SOURCE_REMOVE;
}

void on_message(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
    auto* floor = static_cast<Floor*>(closure);
    auto* delivery = new Delivery{floor, std::string(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)), 0};
    natsMsg_Destroy(msg);
    {
        std::lock_guard lock(floor->mutex);
        delivery->seq = static_cast<int>(floor->received_ms.size());
        floor->received_ms.push_back(vk_bench::epoch_ms());
        floor->handed_ms.push_back(0);
    }
    g_main_context_invoke(nullptr, hand_to_page, delivery);
}

// Signs in to the simulator's WebSocket, subscribes `contracts` and takes their first prices.
void open_session(websocket::stream<asio::ip::tcp::socket>& ws, const vk_test::ZelkSim& sim, const std::string& token,
                  const std::vector<std::string>& contracts) {
    ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), sim.port()});
    ws.handshake("127.0.0.1", "/ws");
    ws.text(true);
    ws.write(asio::buffer(json{{"event", "session:authenticate"}, {"token", token}}.dump()));
    ws.write(asio::buffer(json{{"event", "user:md_price:subscribe"}, {"data", {{"contract_id", contracts}}}}.dump()));
    boost::beast::flat_buffer buffer;
    for (std::size_t prices = 0; prices < contracts.size();) {
        buffer.consume(buffer.size());
        ws.read(buffer);
        if (boost::beast::buffers_to_string(buffer.data()).find(R"("type":"MarketDataPrice")") != std::string::npos) ++prices;
    }
}

std::vector<std::string> bulk_contracts(const vk_test::ZelkSim& sim, const std::string& token, int products) {
    std::vector<std::string> keys;
    for (int i = 0; i < products; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "BLK\\b%05d", i);
        keys.emplace_back(key);
    }
    auto listed = sim.rest("POST", "/user/metadata/contract_list", json{{"products", keys}}, token).at("result");
    std::vector<std::string> contracts;
    for (const auto& key : keys)
        for (const auto& contract : listed.at(key)) contracts.push_back(key + "\\" + contract.at("contract_date").get<std::string>());
    return contracts;
}

void print_report(Floor& floor, const std::string& page_samples) {
    json report{{"samples", json::array()}};
    std::lock_guard lock(floor.mutex);
    for (const auto& sample : json::parse(page_samples)) {
        const auto seq = sample.at(0).get<std::size_t>();
        const double received = sample.at(1), painted = sample.at(2);
        report["samples"].push_back({floor.relayed.read_ms[seq], floor.relayed.published_ms[seq], floor.received_ms[seq],
                                     floor.handed_ms[seq], received, received, painted});
    }
    std::cout << report.dump() << std::endl;
}

gboolean when_all_painted(gpointer data);

void print_samples(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) {
        gchar* text = jsc_value_to_string(value);
        print_report(*static_cast<Floor*>(data), text);
        g_free(text);
        g_object_unref(value);
    } else {
        std::cerr << "the page's samples could not be read: " << error->message << "\n";
        g_error_free(error);
    }
    gtk_main_quit();
}

// Reads the samples once the page has painted every frame, else looks again in a second.
void count_painted(GObject* view, GAsyncResult* result, gpointer data) {
    auto* floor = static_cast<Floor*>(data);
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    const auto painted = value ? static_cast<std::size_t>(jsc_value_to_double(value)) : 0;
    if (value) g_object_unref(value);
    if (painted < floor->frames) {
        g_timeout_add_seconds(1, when_all_painted, floor);
        return;
    }
    webkit_web_view_call_async_javascript_function(floor->view, "return JSON.stringify(samples)", -1, nullptr, nullptr,
                                                   nullptr, nullptr, print_samples, floor);
}

// Once every frame came over the bus, waits for the page to have painted them all.
gboolean when_all_painted(gpointer data) {
    auto* floor = static_cast<Floor*>(data);
    {
        std::lock_guard lock(floor->mutex);
        if (!floor->relay_done || floor->received_ms.size() < floor->frames) return G_SOURCE_CONTINUE;
    }
    webkit_web_view_call_async_javascript_function(floor->view, "return samples.length", -1, nullptr, nullptr, nullptr,
                                                   nullptr, count_painted, floor);
    return G_SOURCE_REMOVE;
}

// Gives the page its rows; the messages handed to it later run after this.
void build_table(WebKitWebView* view, const std::vector<std::string>& contracts) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "contracts", "s", json(contracts).dump().c_str());
    webkit_web_view_call_async_javascript_function(view, "build(contracts)", -1, g_variant_dict_end(&arguments), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

void on_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " PRODUCTS CONTRACTS FRAMES\n";
        return 2;
    }
    gtk_init(&argc, &argv);
    Floor floor;
    floor.frames = std::strtoull(argv[3], nullptr, 10);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), window_width, window_height);
    floor.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(floor.view));
    gtk_widget_show_all(window);
    g_signal_connect(floor.view, "load-changed", G_CALLBACK(on_loaded), nullptr);
    webkit_web_view_load_html(floor.view, page, "about:blank");
    gtk_main();

    vk_test::NatsServer nats;
    vk_test::ZelkSim sim({"--mode", "plain", "--tick-rate", "0", "--bulk-products", argv[1], "--bulk-contracts", argv[2]});
    const auto token = sim.rest("POST", "/user/login", json{{"user_id", sim.username()}, {"password", sim.password()}})
                           .at("result")
                           .at("token")
                           .get<std::string>();
    const auto contracts = bulk_contracts(sim, token, std::atoi(argv[1]));
    build_table(floor.view, contracts);

    natsConnection* listener = vk_bench::connect_sending_at_once(nats.url());
    natsSubscription* subscription = nullptr;
    natsConnection_Subscribe(&subscription, listener, subject.c_str(), on_message, &floor);
    natsSubscription_SetPendingLimits(subscription, -1, -1);
    natsConnection_FlushTimeout(listener, 5000);
    natsConnection* publisher = vk_bench::connect_sending_at_once(nats.url());

    asio::io_context io;
    websocket::stream<asio::ip::tcp::socket> ws(io);
    open_session(ws, sim, token, contracts);
    std::thread relay([&] {
        vk_bench::relay_frames(ws, publisher, subject, static_cast<int>(floor.frames), &floor.relayed);
        floor.relay_done = true;
    });
    g_timeout_add_seconds(1, when_all_painted, &floor);
    std::cout << json{{"control_port", sim.announcement().at("control_port")}}.dump() << std::endl;
    gtk_main();
    relay.join();
    natsSubscription_Destroy(subscription);
    natsConnection_Destroy(publisher);
    natsConnection_Destroy(listener);
    return 0;
}
