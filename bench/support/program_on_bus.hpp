#pragma once
// The program's states, services and command table without windows, joined to a bus and in
// a mode of the benchmark's choice, called as a page calls it and waited for. The events it
// emits are written as for a page, then dropped.

#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "desktop/api/register.hpp"
#include "desktop/app/app_handle.hpp"
#include "desktop/app/page_channel.hpp"
#include "desktop/bootstrap/register_services.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/state/mode_state.hpp"
#include "shared/json/value.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"

namespace vk_bench {

class ProgramOnBus {
    class WrittenEvents final : public vozira_kelvo::app::PageEvents {
    public:
        void emit(std::string_view, const vozira_kelvo::app::EventPayload& payload) override {
            std::string text;
            payload.write(text, 0);
            benchmark::DoNotOptimize(text.data());
        }
    };

public:
    ProgramOnBus(const std::string& url, const std::string& mode) {
        using namespace vozira_kelvo;
        bootstrap::register_states(app);
        bootstrap::register_services(app, console);
        auto manager = vozira_shared::nats::NatsConnectionManager::connect(url);
        if (!manager) throw std::runtime_error(manager.error().display_text());
        app.state().manage(std::shared_ptr<vozira_shared::nats::NatsConnectionManager>(std::move(manager).value()));
        infra::config::ModeConfig config;
        config.mode_id = config.mode_type = mode;
        app.state().get<state::ModeState>().set_mode(config);
        handler = api::register_commands(app);
    }

    // Calls `command` with the page's arguments (a JSON object) and waits for its answer:
    // true when it resolved.
    bool call(const std::string& command, const std::string& args) {
        auto parsed = vozira_shared::json::parse(args);
        std::promise<bool> done;
        vozira_kelvo::app::Invocation invocation{command,
                                                 std::move(*parsed->get_if<vozira_shared::json::JsonObject>()),
                                                 "main", std::make_unique<PromisedAnswer>(done)};
        handler(invocation);
        return done.get_future().get();
    }

    std::ostringstream console;
    WrittenEvents events;
    vozira_kelvo::app::AppHandle app{vozira_kelvo::app::AppPaths{}, nullptr, &events};
    vozira_kelvo::app::CommandHandler handler;

private:
    class PromisedAnswer final : public vozira_kelvo::app::Responder {
    public:
        explicit PromisedAnswer(std::promise<bool>& done) : done_(done) {}
        void resolve(std::string) override { done_.set_value(true); }
        void reject(std::string) override { done_.set_value(false); }

    private:
        std::promise<bool>& done_;
    };
};

}  // namespace vk_bench
