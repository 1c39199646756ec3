/*
 * Loads the contracts of the requested products one after another by walking down the symbol tree:
 * from a category to the product root, from there to the security node, and from there to the
 * contract symbols. Each step sends one symbol list request and waits for its reports before the
 * next step starts, because the id it finds is the input of the next request. Ids found on the way
 * are written to the shared routes, so a later load begins further down. A product that cannot be
 * looked up is skipped with a warning, while a failed request ends the whole load.
 */
#include "workers/ostrel/adapters/cqg/ws_event_handler/contracts.hpp"

#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/cqg/domain/contracts.hpp"

namespace ostrel::adapters::cqg {

namespace {

namespace asio = boost::asio;
using cqg_ws_envelope::Symbol;
using vozira_shared::error::ErrorCode;

constexpr vozira_shared::utils::Logger contracts_log{"ostrel::adapters::cqg::ws_event_handler::contracts"};

// The highest status code that does not count as a failure: 99 passes and 100 is an error.
constexpr std::uint32_t last_success_status = 99;

// Gives one of three answers for a report: nothing when it is not for this request or holds no
// symbol list, an error when the request was refused, or the symbols with a flag telling whether
// the list is complete.
Extracted<Symbol> extract_symbols(const cqg_ws_envelope::InformationReport& report, std::uint32_t request_id) {
    // The id is compared before the status, so another request's failure is not taken for this
    // one's.
    if (report.id() != request_id) return std::nullopt;
    if (report.status_code() > last_success_status) {
        auto error = ApiError::from_code(ErrorCode::unchecked("MD2114"));
        if (report.has_text_message()) return std::move(error).with_msg(report.text_message());
        return std::move(error).with_msg("CQG contract list request failed").with_key("MD2114.requestFailed");
    }
    if (!report.has_symbol_list_report()) return std::nullopt;
    const auto& symbols = report.symbol_list_report().symbols();
    // A report without the completeness flag counts as complete; only a flag that is present and
    // false means more parts follow.
    return ReportItems<Symbol>{{symbols.begin(), symbols.end()},
                               !report.has_is_report_complete() || report.is_report_complete()};
}

// One step down the tree: the symbols under the category or the parent symbol given.
class ProductWalk {
public:
    // Both arguments are kept as references, so the context and the product code must outlive the
    // walk and its awaited calls.
    ProductWalk(const MetadataLoadContext& context, const std::string& product_code)
        : context_(context), code_(product_code) {}

    // Sends one request and gathers its symbols. The id goes out either as the only category or as
    // the parent symbol, never as both, and id_field only names it in the log line.
    asio::awaitable<Result<std::vector<Symbol>, ApiError>> symbols_below(std::string_view line, std::string_view id_field,
                                                                       const std::string& id, bool is_category) {
        const auto request_id = next_request_id();
        std::vector<std::string> categories;
        std::optional<std::string> parent;
        if (is_category) categories.push_back(id);
        else parent = id;
        auto sent = co_await send_symbol_list_request(context_.dispatch.connection, request_id, std::move(categories),
                                                      std::move(parent));
        if (!sent) co_return std::move(sent).error();
        contracts_log.info(line, {{"broker_instance", context_.dispatch.broker_instance},
                                  {"product_code", code_},
                                  {"request_id", std::to_string(request_id)},
                                  {id_field, id}});
        // The request id is captured by value, so the extractor does not depend on this
        // coroutine's locals once it is handed over.
        ReportExtractor<Symbol> extract = [request_id](const cqg_ws_envelope::InformationReport& report) {
            return extract_symbols(report, request_id);
        };
        co_return co_await collect_reports(context_, contract_load_code, std::move(extract));
    }

    void warn(std::string_view line, const std::string& product_name) const {
        contracts_log.warn(line, {{"broker_instance", context_.dispatch.broker_instance},
                                  {"product_code", code_},
                                  {"product_name", product_name}});
    }

private:
    const MetadataLoadContext& context_;
    const std::string& code_;
};

// Takes the first match in the order the symbols were reported; later matches are ignored.
std::optional<std::string> first_id(const std::vector<Symbol>& symbols, const std::function<bool(const Symbol&)>& is) {
    for (const auto& symbol : symbols)
        if (is(symbol)) return symbol.id();
    return std::nullopt;
}

// A matching name is not enough for a root: the symbol must also carry product metadata.
bool names_product_root(const Symbol& symbol, std::string_view product_name) {
    return symbol.has_product_metadata() && is_product_name(symbol.name(), product_name);
}

// The product's contracts; nothing when it cannot be looked up (a warning says why).
asio::awaitable<Result<std::optional<std::vector<Contract>>, ApiError>> load_contracts_for_product(
    const MetadataLoadContext& context, const std::string& code) {
    using Found = std::optional<std::vector<Contract>>;
    // This is a copy, so each id found below is set twice: here for the next step, and in the
    // shared routes for later loads.
    auto route = context.routes.route(code);
    const auto& instance = context.dispatch.broker_instance;
    if (!route) {
        contracts_log.warn("CQG contract request missing product-category mapping",
                           {{"broker_instance", instance}, {"product_code", code}});
        co_return Found{};
    }
    if (!route->category_id) {
        contracts_log.warn("CQG contract request missing category id",
                           {{"broker_instance", instance}, {"product_code", code}});
        co_return Found{};
    }
    // A code that cannot be split gives an empty product name and no error.
    const auto product_name = split_product_code(code).value_or(std::pair<std::string, std::string>{}).second;
    ProductWalk walk(context, code);
    // With only the category known, a load sends three requests; once the root and the security
    // are stored, the next load sends just the last one.
    if (!route->product_root_id) {
        auto symbols = co_await walk.symbols_below("CQG product-root request sent for contract load", "category_id",
                                                   *route->category_id, true);
        if (!symbols) co_return std::move(symbols).error();
        route->product_root_id = first_id(*symbols, [&](const Symbol& s) { return names_product_root(s, product_name); });
        if (!route->product_root_id) {
            walk.warn("CQG contract request could not find product root", product_name);
            co_return Found{};
        }
        // Stored at once, so the id is kept even if a later step of this load fails.
        context.routes.update_product_root_id(code, *route->product_root_id);
    }
    if (!route->security_id) {
        auto symbols = co_await walk.symbols_below("CQG security-node request sent for contract load",
                                                   "product_root_id", *route->product_root_id, false);
        if (!symbols) co_return std::move(symbols).error();
        route->security_id = first_id(
            *symbols, [&](const Symbol& s) { return symbol_matches_product_name(s.name(), product_name); });
        if (!route->security_id) {
            walk.warn("CQG contract request could not find outright security", product_name);
            co_return Found{};
        }
        context.routes.update_security_id(code, *route->security_id);
    }
    // The contract symbols are not stored in the routes, so this request is sent on every load
    // that gets this far.
    auto leaves = co_await walk.symbols_below("CQG contract-leaf request sent", "security_id", *route->security_id, false);
    if (!leaves) co_return std::move(leaves).error();
    co_return Found{contracts_from_contract_symbols(code, *leaves)};
}

}  // namespace

// The product list is taken by value, so the coroutine owns it and the references to its codes
// stay valid across the awaits. An error for one product also discards the contracts already
// gathered for the others.
asio::awaitable<Result<ContractsByProduct, ApiError>> load_contracts(const MetadataLoadContext& context,
                                                                    std::vector<std::string> requested_products) {
    ContractsByProduct answer;
    if (requested_products.empty()) co_return answer;
    const auto& instance = context.dispatch.broker_instance;
    const auto requested = vozira_shared::json::write_text(requested_products);
    contracts_log.info("CQG contract preload request started",
                       {{"broker_instance", instance}, {"requested_products", requested}});
    for (const auto& code : requested_products) {
        auto contracts = co_await load_contracts_for_product(context, code);
        if (!contracts) co_return std::move(contracts).error();
        // A product that could not be looked up and one with an empty contract list are both left
        // out of the answer. If three products are requested and one is unknown and one is empty,
        // the log below reports one resolved product.
        if (*contracts && !(*contracts)->empty()) answer.contracts_by_product[code] = std::move(**contracts);
    }
    contracts_log.info("CQG contract preload request completed",
                       {{"broker_instance", instance},
                        {"requested_products", requested},
                        {"resolved_products", std::to_string(answer.contracts_by_product.size())}});
    co_return answer;
}

}  // namespace ostrel::adapters::cqg
