// An order's whole road, desktop → worker → back-end → desktop: an outright add into the
// command layer (`vk-cmdhost`, the program without windows, on the run's TLS bus), the real
// `Ostrel` signed in to a canned back-end that answers each add at once with a "working"
// update, that update back through the worker's publisher to the desktop's listener,
// stored, audited, its watch resolved and "trade-order-update" written out. One order in
// flight, and again 200 orders a second.
// Floor F: a bare libnats request to a bare responder on the same bus, then a bare Beast
// WebSocket echo on loopback, timed together (goals: round trip p50 within 2.5x F, p99
// within 4x F); the acknowledgement against the bare request alone (p50 within 1.5x). The
// machine is shared and its load swings within seconds, so each floor sample is taken right
// after one of ours, inside the same benchmark, and the ratios are of those two series;
// both roads are warmed up first. The split of each road is printed as counters: to the
// back-end (exact), then the update's own marks (whole milliseconds: their means); and the
// worker's part alone, the same adds sent to it past the desktop.
// CPU per order: the desktop's and the worker's (every thread, from the scheduler's counts),
// against the CPU of one floor sample, both ends of the bare request and of the bare echo
// (this process's, which is otherwise idle while a sample runs).
// Every run starts with the road drained: each order of the run before answered and its
// update read, so that no answer is paired with another run's order.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/orders/canned_zelk.hpp"
#include "bench/support/bare_reply.hpp"
#include "bench/support/loopback_ws_server.hpp"
#include "bench/support/peer_ratios.hpp"
#include "bench/support/process_cpu.hpp"
#include "bench/support/request_latency.hpp"
#include "shared/nats/nats_client/nkey.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/nats_server.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vk_bench::Latencies;
namespace fs = std::filesystem;

constexpr const char* bus_name = "vk-bench-orders";
const std::string floor_subject = "bench.floor.outright-order.ops.req";
const std::string worker_subject = "broker.zelk.default.outright-order.ops.req";

std::string add_request(std::uint64_t n) {
    return R"({"action":{"action_type":"add","payload":{"trader_account":"BENCH01","exchange_name":"TGX",)"
           R"("contract_name":"tb","contract_date":"202612","order_type":"limit","time_in_force":"day",)"
           R"("order_side":"buy","lots":1,"price1":100.0,"open_close":"open","hedge_flag":"speculate",)"
           R"("client_order_id":"bench|)" + std::to_string(n) + R"(","is_fixed_price":false}}})";
}

std::uint64_t epoch_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Means of the road's parts over one run, in microseconds.
class HopMeans {
public:
    void add(const std::string& hop, double us) {
        auto& [sum, count] = hops_[hop];
        sum += us;
        ++count;
    }
    void report(benchmark::State& state) const {
        for (const auto& [hop, totals] : hops_) state.counters[hop] = totals.first / totals.second;
    }

private:
    std::map<std::string, std::pair<double, int>> hops_;
};

// One order on its road: when it left, and its answer.
struct Pending {
    std::uint64_t n;
    Clock::time_point sent;
    std::uint64_t sent_epoch_us;
};

// The bus, the canned back-end and the desktop with the real worker, signed in.
class OrderRoad {
public:
    OrderRoad() {
        // An address with its scheme is taken whole; the port must still be set.
        const std::string endpoint = R"([{"ip":")" + backend_.base_url() + R"(","port":)" + backend_.port() + "}]";
        const std::string lists = R"({"trade":)" + endpoint + R"(,"marketData":)" + endpoint + "}";
        temp_.write("config/com.vozira.kelvo.zelk/settings.json",
                    R"({"theme":"light","language":"en","timestamps":{"create_time":"2026-01-01T00:00:00Z"},)"
                    R"("app_env":"demo","network":{"production":)" + lists + R"(,"demo":)" + lists + "}}");
        const auto resources = temp_.path() / "res";
        fs::create_directories(resources / "bin/workers");
        fs::create_directories(resources / "config");
        fs::copy(std::string(VK_RESOURCE_DIR) + "/config/modes", resources / "config/modes", fs::copy_options::recursive);
        fs::create_symlink(OSTREL_PATH, resources / "bin/workers/ostrel");
        tool_ = std::make_unique<vk_test::ChildProcess>(
            VK_CMDHOST_PATH, std::vector<std::string>{},
            std::vector<vk_test::EnvChange>{{"VOZIRA_NATS_URL", server_.url()},
                                            {"VOZIRA_NATS_TOKEN", key_.seed},
                                            {"VOZIRA_NATS_SERVER_NAME", bus_name},
                                            {"VOZIRA_NATS_CA", server_.certificate()},
                                            {"VOZIRA_KELVO_RESOURCE_DIR", resources.string()},
                                            {"VOZIRA_KELVO_MODE", std::nullopt},
                                            {"VOZIRA_KELVO_TENANT", std::nullopt},
                                            {"VOZIRA_ZELK_TLS_CERT_CACHE_DIR", (temp_.path() / "pins").string()},
                                            {"XDG_CONFIG_HOME", (temp_.path() / "config").string()},
                                            {"XDG_DATA_HOME", (temp_.path() / "data").string()}},
            std::string(), true);
        sign_in();
    }
    ~OrderRoad() {
        tool_->close_input();
        tool_->finish(30s);
    }

    const vk_test::NatsServer& server() const { return server_; }
    vozira_shared::nats::ClientOptions access() const { return server_.access(key_.seed); }

    // Sends the next order.
    void send() {
        const auto n = ++sent_count_;
        const std::string line =
            R"({"cmd":"outright_order_ops","args":{"orderRequest":)" + add_request(n) + "}}\n";
        awaiting_answer_.push_back({n, Clock::now(), epoch_us()});
        if (!tool_->write_input(line)) throw std::runtime_error("the desktop took no more input");
        on_road_.emplace(n, awaiting_answer_.back());
    }

    // Reads the desktop's lines until `done` holds; false when it did not by `deadline`.
    template <class Done>
    bool pump_until(Clock::time_point deadline, Done done) {
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const auto line = tool_->read_output_line(std::max(left, 0ms));
            if (!line) return done();
            take(*line);
        }
        return true;
    }

    std::size_t on_road() const { return on_road_.size(); }

    // Reads the desktop's lines until every order sent has its answer and its update; false
    // when some are still missing at `deadline`.
    bool drain(Clock::time_point deadline) {
        return pump_until(deadline, [&] { return awaiting_answer_.empty() && on_road_.empty(); });
    }

    // The worker's part alone: the next add sent straight to the worker's subject by
    // `client` (the desktop's command layer left out); false when it was not acknowledged.
    bool send_past_the_desktop(benchmark::State& state, const vk_bench::BareConnection& client, Latencies& acks,
                               HopMeans& hops) {
        const auto id = "bench|" + std::to_string(++sent_count_);
        const auto start = Clock::now();
        if (!vk_bench::timed_bare_request(state, client, worker_subject, add_request(sent_count_), acks)) return false;
        auto arrived = backend_.take_add_arrival(id);
        for (const auto deadline = Clock::now() + 1s; !arrived && Clock::now() < deadline;) {
            std::this_thread::yield();
            arrived = backend_.take_add_arrival(id);
        }
        if (arrived) hops.add("to_backend_us", std::chrono::duration<double, std::micro>(*arrived - start).count());
        // Its update comes out of the desktop too: read, so that the pipe never fills.
        pump_until(Clock::now() + 1ms, [] { return false; });
        return true;
    }

    // Drains the road, then starts a run's figures; false when the road did not drain.
    bool start_run() {
        if (!drain(Clock::now() + 10s)) return false;
        round_trips_ = {};
        acks_ = {};
        hops_ = {};
        run_first_order_ = sent_count_;
        desktop_cpu_ns_ = vk_bench::cpu_ns_of_process(tool_->pid());
        worker_cpu_ns_ = worker_cpu_ns();
        return true;
    }
    void report(benchmark::State& state) {
        round_trips_.report(state);
        acks_.report(state, "ack_");
        hops_.report(state);
        const double orders = static_cast<double>(sent_count_ - run_first_order_);
        if (orders == 0) return;
        state.counters["desktop_cpu_us"] = (vk_bench::cpu_ns_of_process(tool_->pid()) - desktop_cpu_ns_) / orders / 1e3;
        state.counters["worker_cpu_us"] = (worker_cpu_ns() - worker_cpu_ns_) / orders / 1e3;
    }

private:
    // The worker is the desktop's only child.
    std::uint64_t worker_cpu_ns() const {
        std::uint64_t total = 0;
        for (const auto child : vk_bench::children_of(tool_->pid())) total += vk_bench::cpu_ns_of_process(child);
        return total;
    }

    void sign_in() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!tool_->write_input(R"({"cmd":"login","args":{"request":{"username":"bench","password":"bench"}}})" "\n"))
                break;
            std::optional<std::string> answer;
            while ((answer = tool_->read_output_line(60s)) && answer->starts_with(R"({"event":)")) {
            }
            if (answer && answer->starts_with(R"({"resolve":)")) {
                const auto deadline = Clock::now() + 30s;
                while (!backend_.orders_subscribed() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
                if (backend_.orders_subscribed()) return;
            }
            if (answer && answer->find("ZELK0002") == std::string::npos)
                throw std::runtime_error("the sign-in failed: " + *answer);
        }
        throw std::runtime_error("the sign-in failed:\n" + tool_->finish(10s).err);
    }

    void take(const std::string& line) {
        const auto read_at = Clock::now();
        if (!line.starts_with(R"({"event":)")) return answered(line, read_at);
        if (!line.starts_with(R"({"event":"trade:orders")")) return;
        constexpr std::string_view key = R"("client_order_id":"bench|)";
        const auto at = line.find(key);
        if (at == std::string::npos) return;
        const auto n = std::stoull(line.substr(at + key.size()));
        auto found = on_road_.find(n);
        if (found == on_road_.end()) return;
        const Pending order = found->second;
        on_road_.erase(found);
        round_trips_.add(read_at - order.sent);
        split(order, line, read_at);
    }

    void answered(const std::string& line, Clock::time_point read_at) {
        if (awaiting_answer_.empty()) return;
        if (!line.starts_with(R"({"resolve":)")) throw std::runtime_error("the order was refused: " + line);
        acks_.add(read_at - awaiting_answer_.front().sent);
        awaiting_answer_.pop_front();
    }

    // The road's parts: to the back-end, measured here; then the update's marks.
    void split(const Pending& order, const std::string& line, Clock::time_point read_at) {
        const auto arrived = backend_.take_add_arrival("bench|" + std::to_string(order.n));
        if (!arrived) return;
        const double to_backend = std::chrono::duration<double, std::micro>(*arrived - order.sent).count();
        hops_.add("to_backend_us", to_backend);
        const auto marks = nlohmann::json::parse(line).at("payload").at("order").at("order").at("latency");
        // Whole milliseconds, as the marks are: a difference of two marks is then unbiased.
        const double arrived_ms = std::floor((order.sent_epoch_us + to_backend) / 1000.0);
        const double read_ms = std::floor(
            (order.sent_epoch_us + std::chrono::duration<double, std::micro>(read_at - order.sent).count()) / 1000.0);
        const double zelk = marks.value("zelk_received_ms", 0.0), nats = marks.value("sent_to_nats_ms", 0.0),
                     received = marks.value("backend_received_ms", 0.0), emitted = marks.value("backend_emitted_ms", 0.0);
        hops_.add("backend_to_worker_ms", zelk - arrived_ms);
        hops_.add("worker_ms", nats - zelk);
        hops_.add("bus_ms", received - nats);
        hops_.add("desktop_ms", emitted - received);
        hops_.add("emit_to_line_ms", read_ms - emitted);
    }

    const vozira_shared::nats::UserNkey key_ = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server_{{.user_nkey = key_.public_key, .server_name = bus_name}};
    vk_bench::CannedZelk backend_;
    vk_test::TempFolder temp_;
    std::unique_ptr<vk_test::ChildProcess> tool_;
    std::uint64_t sent_count_ = 0;
    std::uint64_t run_first_order_ = 0;
    std::uint64_t desktop_cpu_ns_ = 0;
    std::uint64_t worker_cpu_ns_ = 0;
    std::deque<Pending> awaiting_answer_;
    std::map<std::uint64_t, Pending> on_road_;
    Latencies round_trips_;
    Latencies acks_;
    HopMeans hops_;
};

// The floor's two parts on the same bus and the same loopback: a bare request (its times
// reported as "nats_…") and the request followed by a bare echo ("floor_…").
class Floor {
public:
    Floor(const vk_test::NatsServer& server, const vozira_shared::nats::ClientOptions& access)
        : worker_(server.url(), true, access), client_(server.url(), true, access) {
        boost::asio::ip::tcp::resolver resolver(io_);
        boost::asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(echo_.port())));
        ws_.next_layer().set_option(boost::asio::ip::tcp::no_delay(true));
        ws_.handshake("127.0.0.1", "/ws");
        ws_.text(true);
    }

    const vk_bench::BareConnection& client() const { return client_; }

    // The bare request alone; false, with the run marked failed, when it fails.
    bool nats_request(benchmark::State& state) {
        return vk_bench::timed_bare_request(state, client_, floor_subject, add_request(0), nats_);
    }

    // One sample of F: the bare request, then the bare echo.
    bool sample(benchmark::State& state) {
        const auto cpu = vk_bench::own_cpu_ns();
        const auto start = Clock::now();
        if (!nats_request(state)) return false;
        boost::beast::flat_buffer buffer;
        ws_.write(boost::asio::buffer(frame_));
        ws_.read(buffer);
        benchmark::DoNotOptimize(buffer.data().data());
        floor_.add(Clock::now() - start);
        floor_cpu_ns_ += vk_bench::own_cpu_ns() - cpu;
        ++samples_;
        return true;
    }

    void start_run() {
        nats_ = {};
        floor_ = {};
        floor_cpu_ns_ = 0;
        samples_ = 0;
    }
    void report(benchmark::State& state) {
        nats_.report(state, "nats_");
        floor_.report(state, "floor_");
        if (samples_) state.counters["floor_cpu_us"] = floor_cpu_ns_ / 1e3 / samples_;
    }

private:
    vk_bench::BareConnection worker_;
    vk_bench::FixedReplySubscription answering_{worker_.nc, floor_subject, R"({"ok":true})"};
    vk_bench::BareConnection client_;
    vk_bench::LoopbackWsServer echo_{[](vk_bench::LoopbackWsServer::Stream& ws) {
        boost::beast::flat_buffer buffer;
        boost::system::error_code ec;
        ws.next_layer().set_option(boost::asio::ip::tcp::no_delay(true), ec);  // as the canned back-end's
        while (!ec) {
            buffer.clear();
            ws.read(buffer, ec);
            if (!ec) ws.write(buffer.data(), ec);
        }
    }};
    boost::asio::io_context io_;
    vk_bench::LoopbackWsServer::Stream ws_{io_};
    const std::string frame_ = R"({"event":"user:trade_order:outright:add","data":)" + add_request(0) + "}";
    Latencies nats_;
    Latencies floor_;
    std::uint64_t floor_cpu_ns_ = 0;
    std::uint64_t samples_ = 0;
};

// Rounds of one order and one floor sample before anything is timed: the first of each
// meet cold caches, pages not yet mapped and threads asleep.
constexpr int warm_up_rounds = 200;

bool order_came_back(benchmark::State* state, OrderRoad& road, Clock::time_point deadline) {
    if (road.pump_until(deadline, [&] { return road.on_road() == 0; })) return true;
    if (state) state->SkipWithError("an order's update did not come back");
    return false;
}

// The road and its floor, warmed up.
struct Rig {
    OrderRoad road;
    Floor floor{road.server(), road.access()};

    Rig() {
        for (int round = 0; round < warm_up_rounds; ++round) {
            road.send();
            if (!order_came_back(nullptr, road, Clock::now() + 10s))
                throw std::runtime_error("an order's update did not come back while warming up");
            natsMsg* reply = nullptr;
            if (natsConnection_RequestString(&reply, floor.client().nc, floor_subject.c_str(), "{}", 5000) != NATS_OK)
                throw std::runtime_error("the bare request failed while warming up");
            natsMsg_Destroy(reply);
        }
    }

    // False, with the run marked failed, when the road did not drain.
    bool start_run(benchmark::State& state) {
        floor.start_run();
        if (road.start_run()) return true;
        state.SkipWithError("the orders of the run before were not all answered");
        return false;
    }
    void report(benchmark::State& state) {
        road.report(state);
        floor.report(state);
    }
};

Rig& rig() {
    static Rig instance;
    return instance;
}

// Each order followed by one sample of the floor.
void BM_OrderRoundTrip(benchmark::State& state) {
    auto& r = rig();
    if (!r.start_run(state)) return;
    for (auto _ : state) {
        r.road.send();
        if (!order_came_back(&state, r.road, Clock::now() + 10s) || !r.floor.sample(state)) return;
    }
    r.report(state);
}

// Sent on a 5 ms beat whatever is still on the road; each order's update is matched by its
// client order id as it comes. A floor sample is taken in a beat whose order is back with
// time to spare, so that it does not share the bus with one of ours.
void BM_OrderRoundTripAt200PerSecond(benchmark::State& state) {
    constexpr auto beat_length = 5ms;
    constexpr auto floor_room = 2ms;
    auto& r = rig();
    if (!r.start_run(state)) return;
    auto beat = Clock::now();
    for (auto _ : state) {
        r.road.pump_until(beat, [] { return false; });
        r.road.send();
        beat += beat_length;
        const bool back = r.road.pump_until(beat - floor_room, [&] { return r.road.on_road() == 0; });
        if (back && !r.floor.sample(state)) return;
    }
    if (order_came_back(&state, r.road, Clock::now() + 10s)) r.report(state);
}

// Where the desktop's part of an acknowledgement ends: the same adds sent past it, each
// followed by a bare request.
void BM_WorkerAddAlone(benchmark::State& state) {
    auto& r = rig();
    if (!r.start_run(state)) return;
    Latencies acks;
    HopMeans hops;
    for (auto _ : state)
        if (!r.road.send_past_the_desktop(state, r.floor.client(), acks, hops) || !r.floor.nats_request(state)) break;
    acks.report(state, "ack_");
    hops.report(state);
    r.floor.report(state);
}

BENCHMARK(BM_WorkerAddAlone)->UseRealTime()->Iterations(400);
BENCHMARK(BM_OrderRoundTrip)->UseRealTime()->Iterations(400);
BENCHMARK(BM_OrderRoundTripAt200PerSecond)->UseRealTime()->Iterations(400);

}  // namespace

int main(int argc, char** argv) {
    // Each of ours against the floor sampled alongside it, in the same benchmark.
    auto alongside = [](std::string what, const std::string& bench, std::string counter, double goal,
                        std::string floor) {
        return vk_bench::PeerRatio{std::move(what), bench, bench, std::move(counter), goal, "<=", std::move(floor)};
    };
    std::vector<vk_bench::PeerRatio> ratios{
        alongside("round trip, one in flight / F", "BM_OrderRoundTrip", "p50_us", 2.5, "floor_p50_us"),
        alongside("round trip, one in flight / F", "BM_OrderRoundTrip", "p99_us", 4, "floor_p99_us"),
        alongside("round trip at 200/s / F", "BM_OrderRoundTripAt200PerSecond", "p50_us", 2.5, "floor_p50_us"),
        alongside("round trip at 200/s / F", "BM_OrderRoundTripAt200PerSecond", "p99_us", 4, "floor_p99_us"),
        alongside("acknowledgement / bare request", "BM_OrderRoundTrip", "ack_p50_us", 1.5, "nats_p50_us"),
        alongside("acknowledgement at 200/s / bare request", "BM_OrderRoundTripAt200PerSecond", "ack_p50_us", 1.5,
                  "nats_p50_us"),
        alongside("the worker's acknowledgement alone / bare request", "BM_WorkerAddAlone", "ack_p50_us", 1.5,
                  "nats_p50_us"),
    };
    // CPU per order against the bare relay's per sample, shown without a goal.
    for (const auto* bench : {"BM_OrderRoundTrip", "BM_OrderRoundTripAt200PerSecond"})
        for (const auto* side : {"desktop", "worker"})
            ratios.push_back({std::string(side) + " CPU per order / bare relay CPU, " + bench, bench, bench,
                              std::string(side) + "_cpu_us", 0, "", "floor_cpu_us"});
    const int status = vk_bench::run_against_peers(argc, argv, 5, std::move(ratios));
    if (double load[1]; ::getloadavg(load, 1) == 1) std::printf("load average (1 min): %.2f\n", load[0]);
    return status;
}
