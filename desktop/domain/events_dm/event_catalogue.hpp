#pragma once
// The event catalogue: for each family, its kinds in declared order with the topic each is
// sent on and the record its member carries. The pages' event unions, topics and latency
// paths are written from it.

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "desktop/domain/events_dm/events.hpp"
#include "desktop/domain/trade_dm/order_alert_dm.hpp"
#include "desktop/dtos/marketdata_dtos/market_data_greeks_dto.hpp"
#include "desktop/dtos/marketdata_dtos/market_data_surface_dto.hpp"
#include "desktop/dtos/orders_dtos/order_audit_dto.hpp"
#include "desktop/domain/trade_dm/sequenced.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/json/describe.hpp"
#include "shared/json/pending_record.hpp"
#include "shared/nats/nats_payload/ostrel/connection.hpp"
#include "shared/nats/nats_payload/ostrel/depth.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "shared/nats/nats_payload/ostrel/trade.hpp"

namespace vozira_kelvo::domain::events_dm {

// One kind of the catalogue: the topic it goes out on and the type of its record.
template <class Topic, class Record>
struct Catalogued {
    using Carried = Record;
    Topic topic;
    EventKind kind;
};

template <class Record, class Topic>
constexpr Catalogued<Topic, Record> carried(Topic topic, EventKind kind) {
    return {topic, kind};
}

// The two declared-only kinds go on the topics of the same names.
constexpr auto catalogue(FrontendEvent) {
    using F = FrontendEvent;
    using T = FrontendTopic;
    using vozira_shared::json::describe::Pending;
    return std::tuple{carried<std::string>(T::persistence_request, F::request_persist),
                      carried<vozira_shared::json::JsonValue>(T::layout_update, F::layout_update),
                      carried<Pending<"LoginStartupStatus">>(T::auth_login_startup, F::login_startup_status_update),
                      carried<dtos::orders_dtos::OrderAuditEvent>(T::orders_audit, F::order_audit_event_appended)};
}

constexpr auto catalogue(WsEvent) {
    using W = WsEvent;
    using T = WsTopic;
    namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
    return std::tuple{
        carried<ostrel::ConnectionStatusEvent>(T::ws_telemetry, W::trade_ws_status),
        carried<TradeWsPingTelemetry>(T::ws_telemetry, W::trade_ws_ping_stats),
        carried<ostrel::MarketDataPrice>(T::md_price, W::trade_md_price_update),
        carried<MarketDataPriceMetadata>(T::md_price_metadata, W::trade_md_price_metadata_update),
        carried<ostrel::MarketDataDomPrice>(T::md_dom, W::trade_md_dom_price_update),
        carried<dtos::marketdata_dtos::MarketDataGreeks>(T::md_greeks, W::trade_md_greeks_update),
        carried<dtos::marketdata_dtos::MarketDataIvSurfaceBatch>(T::md_surface, W::trade_md_surface_batch_update),
        carried<trade_dm::TradeFillWithSeq>(T::trades_fills, W::trade_fill_update),
        carried<trade_dm::TradeFillWithSeq>(T::trades_fills, W::trade_fill_normalization_update),
        carried<trade_dm::OrderWithSeq>(T::orders, W::trade_order_update),
        carried<trade_dm::OrderAlertWithSeq>(T::order_alerts, W::trade_order_alert_update),
        carried<ostrel::TraderAccountPosition>(T::positions, W::trade_position_update),
        carried<ostrel::TraderAccountPosition>(T::positions, W::trade_position_removal)};
}

constexpr auto catalogue(ErrorEvent) {
    return std::tuple{carried<vozira_shared::error::ApiError>(ErrorTopic::sys_error, ErrorEvent::system_error)};
}

// Where a kind goes: its topic's wire string, its tag and its member.
struct KindRoute {
    std::string topic;
    std::string kind;
    std::string member;
};

template <class Family>
std::vector<KindRoute> routes_of() {
    std::vector<KindRoute> routes;
    std::apply(
        [&](const auto&... entry) {
            (routes.push_back({std::string(vozira_shared::json::wire_string(entry.topic)), std::string(entry.kind.kind),
                               std::string(entry.kind.member)}),
             ...);
        },
        catalogue(Family{}));
    return routes;
}

template <class Family>
concept EventFamily = requires { catalogue(Family{}); Family::wire_name; };

}  // namespace vozira_kelvo::domain::events_dm

// A family is a union internally tagged by "kind": each variant holds the kind's member.
namespace vozira_shared::json::describe {

template <vozira_kelvo::domain::events_dm::EventFamily Family>
struct Describe<Family> {
    static TypeDescription type(TypeDescriptionSet& set) {
        return named_reference<Family>(set, Family::wire_name, [&] {
            NamedTypeDescription d;
            d.doc = type_doc<Family>();
            d.shape = NamedTypeDescription::Shape::internally_tagged;
            d.tag_key = "kind";
            std::apply(
                [&](const auto&... entry) {
                    (d.variants.push_back(
                         {std::string(entry.kind.kind), std::string(entry.kind.doc),
                          {{std::string(entry.kind.member), {}, false,
                            describe_type<typename std::decay_t<decltype(entry)>::Carried>(set)}}}),
                     ...);
                },
                catalogue(Family{}));
            return d;
        });
    }
};

}  // namespace vozira_shared::json::describe
