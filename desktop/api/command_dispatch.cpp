/*
 * Turns a list of commands into one handler that looks up each page call by exact name and gives
 * its outcome to the call's responder. A synchronous body runs and is answered before the handler
 * returns, while an asynchronous one is spawned as a task that owns the invocation from then on.
 * Both paths turn a std::exception from the body into a rejection and settle in one place. The
 * table is built once and only read afterwards.
 */
#include "desktop/api/command_dispatch.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <exception>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "desktop/app/async_runtime.hpp"
#include "shared/json/text_writer.hpp"

namespace vozira_kelvo::api {

namespace json = vozira_shared::json;

namespace dispatch_failure {

std::string unknown_command(std::string_view command) { return "Command " + std::string(command) + " not found"; }

std::string missing_key(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

// With key "req", command "change_theme" and a missing_key reason this gives: invalid args `req`
// for command `change_theme`: command change_theme missing required key req.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace dispatch_failure

Answer reject_with_text(std::string_view text) {
    std::string value;
    // The writer appends to `value` by reference, so the text must be written before `value` is
    // moved into the answer.
    json::TextWriter(value).string(text);
    return {Answer::Kind::reject, std::move(value)};
}

Answer reject_with_error(const ApiError& error) {
    try {
        return {Answer::Kind::reject, json::write_text(error)};
    } catch (const std::exception& e) {
        return reject_with_text(e.what());
    }
}

namespace {

void settle(app::Responder& responder, Answer answer) {
    if (answer.kind == Answer::Kind::resolve) responder.resolve(std::move(answer.json));
    else responder.reject(std::move(answer.json));
}

// A command that throws has a defect; its page still gets an answer, and the program goes on.
Answer failed_with_exception(std::string_view command, const std::exception& e) {
    return reject_with_error(
        vozira_shared::error::into_api_error("IN0001", "command " + std::string(command) + " failed: " + e.what()));
}

// `body` and `invocation` are by value so that they live in the coroutine frame, since the body
// reads `invocation.args` by reference across suspensions. `app` is only a reference and must
// outlive the task.
boost::asio::awaitable<void> run_task(AsyncBody body, app::AppHandle& app, app::Invocation invocation) {
    Answer answer;
    try {
        answer = co_await body(app, invocation.args);
    } catch (const std::exception& e) {
        answer = failed_with_exception(invocation.command, e);
    }
    // Outside the try block, so an exception thrown while settling cannot lead to a second answer.
    settle(*invocation.responder, std::move(answer));
}

class CommandTable {
public:
    explicit CommandTable(std::vector<Command> commands) {
        for (auto& command : commands) {
            auto name = command.name;
            // emplace leaves an existing entry alone and reports false, so a duplicate name stops
            // construction.
            if (!commands_.emplace(name, std::move(command)).second)
                throw std::logic_error("command " + std::string(name) + " is registered twice");
        }
    }

    bool dispatch(app::AppHandle& app, app::Invocation& invocation) const {
        auto found = commands_.find(invocation.command);
        if (found == commands_.end()) return false;
        if (const auto* body = std::get_if<SyncBody>(&found->second.body)) {
            Answer answer;
            try {
                answer = (*body)(app, invocation.args);
            } catch (const std::exception& e) {
                answer = failed_with_exception(invocation.command, e);
            }
            settle(*invocation.responder, std::move(answer));
        } else {
            // The body is copied into the task and the invocation moved, so the caller must not
            // use its invocation after this.
            boost::asio::co_spawn(app::async_runtime(),
                                  run_task(std::get<AsyncBody>(found->second.body), app, std::move(invocation)),
                                  boost::asio::detached);
        }
        return true;
    }

private:
    // Keys are views, so the characters of each name must outlive the table.
    std::unordered_map<std::string_view, Command> commands_;
};

}  // namespace

app::CommandHandler command_handler(app::AppHandle& app, std::vector<Command> commands) {
    // Copies of the handler share this one table.
    auto table = std::make_shared<const CommandTable>(std::move(commands));
    return [table, &app](app::Invocation& invocation) { return table->dispatch(app, invocation); };
}

}  // namespace vozira_kelvo::api
