#pragma once
// How a page call reaches a command: the command is found by its exact name, runs inline on
// the calling thread (a synchronous command) or as a task of its own on the asynchronous
// runtime, gets its page arguments decoded by key, and answers once: the envelope
// {"result":...} on success, else the rejection value, which is the command's ApiError
// object or, for a failure of the dispatch itself, a plain JSON string.
//
//   Result<Stats, ApiError> SystemService::get_app_stats() const;
//   Result<std::string, ApiError> change_theme(app::AppHandle& app, ThemeUpdateRequest req);
//   auto commands = {sync_command("app_stats", &SystemService::get_app_stats),
//                    sync_command("change_theme", change_theme, arg<ThemeUpdateRequest>("req"))};
//
// A command bound to a service method runs on the service registered at start-up.
//
// An asynchronous command is the same, with a function that returns
// boost::asio::awaitable<Result<T, ApiError>> and takes its arguments by value.
// Nothing here logs: arguments carry passwords, and failures are logged where raised.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/app/app_handle.hpp"
#include "desktop/app/page_channel.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/json/codec.hpp"
#include "shared/json/describe.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::api {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
using PageArgs = decltype(app::Invocation::args);

// A page argument, read from the member of the page's argument object named by its key.
// An argument of type std::optional<X> may be missing or null and is then none.
template <class T>
struct Arg {
    std::string_view key;
};

template <class T>
constexpr Arg<T> arg(std::string_view key) {
    return {key};
}

// The settled outcome of one call, as the responder takes it.
struct Answer {
    enum class Kind { resolve, reject };
    Kind kind = Kind::reject;
    std::string json;  // the envelope's compact text, or the rejection value's JSON text
};

// The texts of the dispatch's own failures.
namespace dispatch_failure {
// The shell's rejection of a name the handler does not take.
std::string unknown_command(std::string_view command);
std::string missing_key(std::string_view command, std::string_view key);
std::string bytes_payload(std::string_view command, std::string_view key);
// Wraps every argument failure; `reason` is one of the two above or the JSON reader's message.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);
}  // namespace dispatch_failure

Answer reject_with_text(std::string_view text);
// The error's JSON object; should that fail, the failure's text.
Answer reject_with_error(const ApiError& error);

// The envelope of a command's success (a unit result, std::monostate, answers null), or the
// rejection for its error; a result that cannot be written rejects with the writer's text.
template <class T>
Answer answer(const Result<T, ApiError>& outcome) {
    if (!outcome) return reject_with_error(outcome.error());
    try {
        std::string body = "{\"result\":";
        if constexpr (std::is_same_v<T, std::monostate>) body += "null";
        else vozira_shared::json::append_text(body, outcome.value());
        body += '}';
        return {Answer::Kind::resolve, std::move(body)};
    } catch (const std::exception& e) {
        return reject_with_text(e.what());
    }
}

using SyncBody = std::function<Answer(app::AppHandle&, const PageArgs&)>;
using AsyncBody = std::function<boost::asio::awaitable<Answer>(app::AppHandle&, const PageArgs&)>;

// Describes a type for the catalogue and the pages' declarations.
using Describer = vozira_shared::json::describe::TypeDescription (*)(vozira_shared::json::describe::TypeDescriptionSet&);

// A page argument as the catalogue lists it.
struct ArgumentShape {
    std::string_view key;
    bool optional = false;  // may be missing or null
    Describer type = nullptr;
};

// One entry of the command table: the dispatcher runs `body`; the conformance test and the
// pages' declarations read the rest. Every part is taken from the same entry, so the
// argument keys and types decoded are the ones listed.
struct Command {
    std::string_view name;
    std::variant<SyncBody, AsyncBody> body;  // which one says how the command runs
    std::vector<ArgumentShape> arguments;    // in declaration order
    Describer result = nullptr;              // the member "result" of the success envelope

    bool synchronous() const { return std::holds_alternative<SyncBody>(body); }
};

namespace detail {

template <class T>
inline constexpr bool is_optional = false;
template <class X>
inline constexpr bool is_optional<std::optional<X>> = true;

// Decodes one page argument into `out`; the failure text, or nothing.
template <class T>
std::optional<std::string> decode_arg(const PageArgs& page, std::string_view command, std::string_view key, T& out) {
    if (std::holds_alternative<app::RawBytes>(page))
        return dispatch_failure::invalid_args(command, key, dispatch_failure::bytes_payload(command, key));
    const auto* object = std::get_if<vozira_shared::json::JsonObject>(&page);
    const vozira_shared::json::JsonValue* member = object ? object->find(key) : nullptr;
    if (!member) {
        if constexpr (is_optional<T>) return std::nullopt;
        else return dispatch_failure::invalid_args(command, key, dispatch_failure::missing_key(command, key));
    }
    if (object->repeats(key))
        return dispatch_failure::invalid_args(command, key, vozira_shared::json::duplicate_field(key));
    auto decoded = vozira_shared::json::read_value<T>(*member);
    if (!decoded) return dispatch_failure::invalid_args(command, key, decoded.error().placed_text(key));
    out = std::move(decoded).value();
    return std::nullopt;
}

// Decodes the page arguments in declaration order; the first failure ends the decoding.
template <class... A>
std::optional<std::string> decode_args(const PageArgs& page, std::string_view command, std::tuple<A...>& out,
                                       const Arg<A>&... args) {
    std::optional<std::string> failure;
    [[maybe_unused]] auto decode_one = [&](auto& slot, std::string_view key) {
        if (!failure) failure = decode_arg(page, command, key, slot);
    };
    std::apply([&](A&... slot) { (decode_one(slot, args.key), ...); }, out);
    return failure;
}

template <class R>
struct result_value;
template <class T>
struct result_value<Result<T, ApiError>> {
    using type = T;
};
template <class T>
struct result_value<boost::asio::awaitable<Result<T, ApiError>>> {
    using type = T;
};

template <class T>
vozira_shared::json::describe::TypeDescription describe_as(vozira_shared::json::describe::TypeDescriptionSet& set) {
    return vozira_shared::json::describe::describe_type<T>(set);
}

template <class... A>
std::vector<ArgumentShape> argument_shapes(const Arg<A>&... args) {
    return {ArgumentShape{args.key, is_optional<A>, &describe_as<A>}...};
}

template <class M>
struct member_of;
template <class T, class Service>
struct member_of<T Service::*> {
    using type = Service;
};

// A service method runs on the registered service; the application handle is given only to
// the commands that take it.
template <class F, class... A>
decltype(auto) call(F& fn, app::AppHandle& app, A&&... a) {
    if constexpr (std::is_member_function_pointer_v<F>)
        return (app.state().get<typename member_of<F>::type>().*fn)(std::forward<A>(a)...);
    else if constexpr (std::is_invocable_v<F&, app::AppHandle&, A...>) return fn(app, std::forward<A>(a)...);
    else return fn(std::forward<A>(a)...);
}

// A coroutine of its own rather than a lambda, so that everything it uses is copied into
// its frame and lives as long as the task.
template <class F, class... A>
boost::asio::awaitable<Answer> run_async(F fn, std::string_view name, app::AppHandle& app, const PageArgs& page,
                                         Arg<A>... args) {
    std::tuple<A...> decoded;
    if (auto failure = decode_args(page, name, decoded, args...)) co_return reject_with_text(*failure);
    auto outcome = co_await std::apply([&](A&... a) { return call(fn, app, std::move(a)...); }, decoded);
    co_return answer(outcome);
}

}  // namespace detail

// The value type T of what `fn` returns for arguments A...: Result<T, ApiError>, or an
// awaitable of it.
template <class F, class... A>
using CommandResult = typename detail::result_value<std::decay_t<decltype(detail::call(
    std::declval<F&>(), std::declval<app::AppHandle&>(), std::declval<A>()...))>>::type;

// A command that runs on the calling thread. `fn` returns Result<T, ApiError>.
template <class F, class... A>
Command sync_command(std::string_view name, F fn, Arg<A>... args) {
    return {name,
            SyncBody([=](app::AppHandle& app, const PageArgs& page) mutable {
                std::tuple<A...> decoded;
                if (auto failure = detail::decode_args(page, name, decoded, args...)) return reject_with_text(*failure);
                return answer(std::apply([&](A&... a) { return detail::call(fn, app, std::move(a)...); }, decoded));
            }),
            detail::argument_shapes(args...), &detail::describe_as<CommandResult<F, A...>>};
}

// A command that runs as a task of its own. `fn` returns awaitable<Result<T, ApiError>>.
template <class F, class... A>
Command async_command(std::string_view name, F fn, Arg<A>... args) {
    return {name,
            AsyncBody([=](app::AppHandle& app, const PageArgs& page) {
                return detail::run_async<F, A...>(fn, name, app, page, args...);
            }),
            detail::argument_shapes(args...), &detail::describe_as<CommandResult<F, A...>>};
}

// The handler the shell calls for every page call of an application command: false for a
// name that is none of `commands` (the call is left to the shell, unanswered); otherwise
// true, with the answer given before returning (synchronous commands) or by the command's
// task, which takes the invocation over. Command names must be distinct.
app::CommandHandler command_handler(app::AppHandle& app, std::vector<Command> commands);

}  // namespace vozira_kelvo::api
