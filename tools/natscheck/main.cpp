// natscheck: the messaging layer from the command line, for developers and tests.
//
//   natscheck subjects ADAPTER INSTANCE
//       every subject of the worker's set, one "accessor subject" line each, or the error JSON
//   natscheck respond --url U --subject S --mode ok|error|malformed|silent [--data JSON]
//       a fake worker: prints each request body on its own line and answers it with an
//       envelope holding ok data (null unless --data), an error, an ack without ok's
//       counterpart, or nothing; runs until killed
//   natscheck request --url U --subject S --body FILE|null
//       sends the body as a request and prints the reply's data JSON, or the ApiError JSON
//
// The client signs with the user key whose seed VOZIRA_NATS_TOKEN holds, and accepts only
// the server named by VOZIRA_NATS_SERVER_NAME and showing the certificate VOZIRA_NATS_CA
// holds, when they are set. Exit status: 0 done,
// 1 an error was printed, 2 wrong usage.

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/envelope/envelope.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"
#include "shared/nats/request/request.hpp"
#include "shared/nats/subjects_builder/ostrel_subjects.hpp"

namespace {

namespace json = vozira_shared::json;
namespace nats = vozira_shared::nats;
using vozira_shared::error::ApiError;

constexpr std::string_view usage =
    "usage: natscheck subjects ADAPTER INSTANCE\n"
    "       natscheck respond --url U --subject S --mode ok|error|malformed|silent [--data JSON]\n"
    "       natscheck request --url U --subject S --body FILE|null\n";

// The codes a request from this tool fails with.
constexpr vozira_shared::error::ErrorCode request_code = "MD0001";
constexpr vozira_shared::error::ErrorCode decode_code = "MD0002";

int fail(const ApiError& e) {
    std::cout << json::write_text(e) << std::endl;
    return 1;
}

int fail_usage(std::string_view why) {
    std::cerr << "natscheck: " << why << "\n" << usage;
    return 2;
}

int print_subjects(std::string_view adapter, std::string_view instance) {
    auto builder = nats::SubjectBuilder::create("broker", adapter, instance);
    if (!builder) return fail(builder.error());
    nats::BrokerSubjects subjects(std::move(builder).value());
    for (auto [name, accessor] : nats::broker_subject_accessors) std::cout << name << ' ' << (subjects.*accessor)() << '\n';
    return 0;
}

// "--name value" pairs.
std::optional<std::map<std::string, std::string>> read_options(const std::vector<std::string>& args) {
    std::map<std::string, std::string> options;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (!args[i].starts_with("--")) return std::nullopt;
        options[args[i].substr(2)] = args[i + 1];
    }
    if (args.size() % 2 != 0) return std::nullopt;
    return options;
}

constexpr std::string_view fake_worker_modes[] = {"ok", "error", "malformed", "silent"};

// The answer of the fake worker in its mode, made for each request with a fresh envelope
// (its own id and time), as a worker does; nothing for "silent".
std::optional<std::string> answer_for(std::string_view mode, const json::JsonValue& data) {
    using Ack = nats::NatsAck<json::JsonValue>;
    if (mode == "ok") return json::write_text(nats::NatsEnvelope<Ack>::create(Ack{true, data, std::nullopt}));
    if (mode == "error") {
        auto error = ApiError::from_code(request_code).with_var("detail", "fake worker refused the request");
        return json::write_text(nats::NatsEnvelope<Ack>::create(Ack{false, std::nullopt, error}));
    }
    if (mode == "malformed") return json::write_text(nats::NatsEnvelope<Ack>::create(Ack{}));
    return std::nullopt;
}

int respond(const std::string& url, const std::string& subject, const std::string& mode, std::string_view data_text) {
    auto data = json::parse(data_text);
    if (!data) return fail_usage("--data is not JSON: " + data.error().full_text());
    if (std::find(std::begin(fake_worker_modes), std::end(fake_worker_modes), mode) == std::end(fake_worker_modes))
        return fail_usage("unknown mode " + mode);
    auto client = nats::build_client(url, nats::ClientOptions::from_environment());
    if (!client) return fail(client.error());
    boost::asio::io_context io;
    auto responder = client->serve(subject, io.get_executor(),
                                   [&](const nats::NatsMessage& request) -> boost::asio::awaitable<std::optional<std::string>> {
                                       std::cout << request.data() << std::endl;
                                       co_return answer_for(mode, *data);
                                   });
    if (!responder) return fail(vozira_shared::error::into_api_error(nats::connect_error_code, responder.error()));
    if (!client->flush(std::chrono::seconds(5))) return fail(ApiError::from_code(nats::connect_error_code));
    std::cerr << "natscheck: answering on " << subject << std::endl;
    auto work = boost::asio::make_work_guard(io);
    io.run();
    return 0;
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int request(const std::string& url, const std::string& subject, const std::string& body_source) {
    auto body_text = body_source == "null" ? std::optional<std::string>("null") : read_file(body_source);
    if (!body_text) return fail_usage("cannot read " + body_source);
    auto body = json::parse(*body_text);
    if (!body) return fail_usage(body_source + " is not JSON: " + body.error().full_text());
    auto client = nats::build_client(url, nats::ClientOptions::from_environment());
    if (!client) return fail(client.error());

    boost::asio::io_context io;
    std::optional<vozira_shared::Result<json::JsonValue, ApiError>> reply;
    auto ask = [&]() -> boost::asio::awaitable<void> {
        reply.emplace(co_await nats::request_ack<json::JsonValue>(*client, subject, *body, request_code, decode_code));
    };
    boost::asio::co_spawn(io, ask(), [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
    });
    io.run();
    if (!reply->ok()) return fail(reply->error());
    std::cout << json::write_text(reply->value()) << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return fail_usage("no command");
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "subjects") {
        if (args.size() != 2) return fail_usage("subjects takes ADAPTER and INSTANCE");
        return print_subjects(args[0], args[1]);
    }
    auto options = read_options(args);
    if (!options || !options->contains("url") || !options->contains("subject"))
        return fail_usage("--url and --subject are required");
    const auto& o = *options;
    if (command == "respond" && o.contains("mode"))
        return respond(o.at("url"), o.at("subject"), o.at("mode"), o.contains("data") ? o.at("data") : "null");
    if (command == "request" && o.contains("body")) return request(o.at("url"), o.at("subject"), o.at("body"));
    return fail_usage("unknown command or missing option");
}
