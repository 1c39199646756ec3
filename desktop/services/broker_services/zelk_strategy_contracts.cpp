/*
 * Sends the strategy contract requests (list, create, update, delete) to the Zelk worker and
 * awaits its reply. All four share one coroutine that collects the session token, the subject and
 * the bus client, builds the record and sends it. Each method supplies a function that turns the
 * token into its record, the subject to use and its own error code. The list request also logs and
 * returns a plain error, while the changes keep the full failure so that the caller can see how
 * far the request got.
 */
#include "desktop/services/broker_services/zelk_strategy_contracts.hpp"

#include "desktop/services/broker_services/zelk_service.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::broker_services {

namespace asio = boost::asio;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using vozira_shared::error::ErrorCode;
using vozira_shared::nats::BrokerSubjects;

namespace {

constexpr vozira_shared::utils::Logger zelk_log{"vozira_kelvo::services::broker_services::zelk_service"};

// The request `record_for(token)` on the worker's subject `subject`, `before_sending` it
// told the subject; a failure before the request leaves says the worker did nothing.
template <class Reply, class RecordFor, class BeforeSending>
asio::awaitable<Result<Reply, AckFailure>> ask(const ZelkStrategyContracts& to,
                                               std::string (BrokerSubjects::*subject)() const, RecordFor record_for,
                                               ErrorCode code, BeforeSending before_sending) {
    // The context is prepared anew for each request, so the token is the one in the session state
    // at that moment. Its errors, like those of the client below, return before `before_sending`
    // is called.
    auto context = prepare_adapter_context(to.sessions, to.config);
    if (!context) co_return AckFailure{std::move(context).error()};
    auto client = to.bus.ensure_client();
    if (!client) co_return AckFailure{std::move(client).error()};
    // Called at most once per request, which the record functions of the changes rely on since
    // they move their captured values out. Only the token is taken from the context here; its
    // subjects are still needed on the next step.
    const auto record = record_for(std::move(context->token));
    auto subject_text = (context->subjects.*subject)();
    // Nothing can return between this call and the request, so a caller may treat it as the mark
    // that the request was attempted.
    before_sending(subject_text);
    co_return co_await vozira_shared::nats::request_ack_outcome<Reply>(*client, std::move(subject_text), record, code,
                                                                       code);
}

// The request of a change, which logs nothing of its own.
template <class Reply, class RecordFor>
asio::awaitable<Result<Reply, AckFailure>> ask_change(const ZelkStrategyContracts& to,
                                                      std::string (BrokerSubjects::*subject)() const,
                                                      RecordFor record_for, ErrorCode code) {
    // The coroutine is handed back without being awaited here; its arguments are moved into its
    // own frame, but the ZelkStrategyContracts object stays a reference and must outlive the
    // request.
    return ask<Reply>(to, subject, std::move(record_for), code, [](const std::string&) {});
}

}  // namespace

asio::awaitable<Result<StrategyContractList, ApiError>> ZelkStrategyContracts::request_list() const {
    const auto record_for = [](std::string token) { return ostrel::StrategyContractListRequest{std::move(token)}; };
    bool sent = false;  // a failure before the request is the caller's to report
    const auto announce = [&sent](const std::string& subject) {
        sent = true;
        zelk_log.info("requesting ZELK strategy contract list via Ostrel", {{"subject", subject}});
    };
    auto list = co_await ask<StrategyContractList>(*this, &BrokerSubjects::strategy_contract_list, record_for, "ST0001",
                                                   announce);
    // With no user session, for instance, the error is returned and nothing is logged here. If the
    // worker's reply fails, the log holds both the request line and this failure.
    if (!list) {
        if (sent)
            zelk_log.error("failed to receive ZELK strategy contract list from Ostrel",
                           {{"error", list.error().error.display_text()}});
        // Only the error itself is passed on; the rest of the failure, which the change requests
        // return, is dropped for a list.
        co_return std::move(list).error().error;
    }
    zelk_log.info("received ZELK strategy contract list from Ostrel",
                  {{"strategy_contract_count", std::to_string(list->contracts.size())},
                   {"st_group", list->st_group.value_or("<none>")}});
    co_return std::move(list).value();
}

asio::awaitable<Result<StrategyContract, AckFailure>> ZelkStrategyContracts::request_create(
    StrategyContract contract) const {
    // The contract is captured by reference and moved when the record is built. This is sound
    // because the parameter lives in this coroutine's frame, which stays suspended until the
    // request has ended.
    const auto record_for = [&contract](std::string token) {
        return ostrel::StrategyContractCreateRequest{std::move(token), std::move(contract)};
    };
    co_return co_await ask_change<StrategyContract>(*this, &BrokerSubjects::strategy_contract_create, record_for,
                                                    "ST0002");
}

asio::awaitable<Result<StrategyContract, AckFailure>> ZelkStrategyContracts::request_update(
    std::string original_name, std::string original_date, StrategyContract modified) const {
    // The original name and date travel beside the modified contract, so a change of either still
    // carries the old values. All three are moved out when the record is built, so the function
    // must not run twice.
    const auto record_for = [&](std::string token) {
        return ostrel::StrategyContractUpdateRequest{std::move(token), std::move(original_name),
                                                     std::move(original_date), std::move(modified)};
    };
    co_return co_await ask_change<StrategyContract>(*this, &BrokerSubjects::strategy_contract_update, record_for,
                                                    "ST0003");
}

asio::awaitable<Result<std::vector<std::string>, AckFailure>> ZelkStrategyContracts::request_delete(
    std::vector<std::string> keys) const {
    // The keys are moved into the record, and the list returned is the one from the worker's
    // reply, not the list passed in.
    const auto record_for = [&keys](std::string token) {
        return ostrel::StrategyContractDeleteRequest{std::move(token), std::move(keys)};
    };
    co_return co_await ask_change<std::vector<std::string>>(*this, &BrokerSubjects::strategy_contract_delete,
                                                            record_for, "ST0004");
}

}  // namespace vozira_kelvo::services::broker_services
