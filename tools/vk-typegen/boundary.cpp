/*
 * Collects, from tables compiled into the desktop program, the data from which page_module writes
 * the TypeScript module. Commands, topic enumerations, event families and wire records all
 * describe their types into the one set in Boundary::types, while the lists beside it keep names,
 * routes and error codes. The order of the topic and family calls shows in the generated text,
 * which vk-typegen --check compares byte for byte.
 */
#include "tools/vk-typegen/boundary.hpp"

#include <set>

#include "desktop/api/register.hpp"
#include "desktop/infra/persistence/dtos/workspace_files.hpp"
#include "option-pricing-math/src/engine/pricing_engine.hpp"
#include "shared/error/catalog.hpp"
#include "shared/nats/nats_payload/enum_mappings.hpp"
#include "shared/nats/nats_payload/option_kind.hpp"
#include "shared/nats/nats_payload/option_style.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "shared/nats/nats_payload/ostrel/connection.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "shared/nats/nats_payload/ostrel/market_data_subscription.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "shared/nats/nats_payload/ostrel/strategy_contract.hpp"
#include "shared/nats/nats_payload/ostrel/trade.hpp"

namespace vk_typegen {

namespace describe = vozira_shared::json::describe;
namespace events = vozira_kelvo::domain::events_dm;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
namespace payload = vozira_shared::nats::nats_payload;

namespace {

// Wire records the pages read that no command or event names directly.
template <class... T>
void describe_all(describe::TypeDescriptionSet& set) {
    (describe::describe_type<T>(set), ...);
}

void describe_wire_model(describe::TypeDescriptionSet& set) {
    // The returned descriptions are dropped, because being in the set is what gets a record
    // declared. Two types may share a name only if their declarations come out identical;
    // otherwise page_module throws.
    describe_all<ostrel::PipelineTimestamps, ostrel::LoginUserDetails, ostrel::ProductBatchEvent,
                 ostrel::StrategyContractListRequest, ostrel::StrategyContractCreateRequest,
                 ostrel::StrategyContractUpdateRequest, ostrel::StrategyContractDeleteRequest,
                 ostrel::BrokerEndpointsUpdate, ostrel::WsPingStatsEvent,
                 ostrel::MarketDataPriceEnvelope, ostrel::TraderAccountPositionsPacket, payload::option_kind::OptionKind,
                 payload::option_style::OptionStyle, payload::enum_mappings::EnumMappings, vozira_kelvo::infra::persistence::dtos::WindowFile,
                 vozira_options_engine_math::PriceRequest, vozira_options_engine_math::PriceResponse,
                 vozira_options_engine_math::GreekScales>(set);
}

template <class Family>
void describe_family(Boundary& boundary) {
    // The family has to be in the shared set along with its routes: events_section looks up each
    // route's kind among the tagged unions there, with a map::at that throws if it is absent.
    auto name = describe::describe_type<Family>(boundary.types).identity.name;
    boundary.families.push_back(name);
    for (auto& route : events::routes_of<Family>()) boundary.routes.push_back(std::move(route));
}

template <class Topic>
void describe_topics(Boundary& boundary) {
    boundary.topic_enums.push_back(describe::describe_type<Topic>(boundary.types).identity.name);
}

}  // namespace

Boundary program_boundary() {
    Boundary boundary;
    for (const auto& command : vozira_kelvo::api::program_commands()) {
        CommandDeclaration declaration{std::string(command.name), command.synchronous(), {},
                                       command.result(boundary.types)};
        for (const auto& argument : command.arguments)
            declaration.arguments.push_back(
                {std::string(argument.key), argument.optional, argument.type(boundary.types)});
        boundary.commands.push_back(std::move(declaration));
    }
    // Topics and families must match: eventKinds has to satisfy a Record over the topic union, so
    // a topic without a route fails the TypeScript check.
    describe_topics<events::FrontendTopic>(boundary);
    describe_topics<events::WsTopic>(boundary);
    describe_topics<events::ErrorTopic>(boundary);
    describe_family<events::FrontendEvent>(boundary);
    describe_family<events::WsEvent>(boundary);
    describe_family<events::ErrorEvent>(boundary);
    describe_wire_model(boundary.types);

    // Rows may share an action, so the set keeps one of each, sorted: actions b, none, a, b become
    // a, b. Codes stay one per row, in table order.
    std::set<std::string> actions;
    for (const auto& row : vozira_shared::error::catalog_rows) {
        boundary.error_codes.emplace_back(row.code);
        if (!row.action.empty()) actions.emplace(row.action);
    }
    boundary.error_actions.assign(actions.begin(), actions.end());
    return boundary;
}

}  // namespace vk_typegen
