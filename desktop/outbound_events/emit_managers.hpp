#pragma once
// Front doors to the event bus for the news that other parts of the program push to the
// pages. Each takes a record its caller has built, logs it (where the news is worth a log
// record) and sends it, unchanged, as its kind's event on its kind's topic. They keep no
// state and report no failure: the bus handles those.

#include <vector>

#include "desktop/app/app_handle.hpp"
#include "desktop/domain/auth_dm/auth_dm.hpp"
#include "desktop/domain/trade_dm/order_alert_dm.hpp"
#include "desktop/domain/trade_dm/sequenced.hpp"
#include "desktop/dtos/marketdata_dtos/market_data_greeks_dto.hpp"
#include "desktop/dtos/marketdata_dtos/market_data_surface_dto.hpp"
#include "desktop/dtos/orders_dtos/order_audit_dto.hpp"
#include "desktop/domain/events_dm/events.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/connection.hpp"
#include "shared/nats/nats_payload/ostrel/depth.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "shared/nats/nats_payload/ostrel/trade.hpp"

namespace vozira_kelvo::outbound_events {

// Prices go out unlogged: every tick of every contract takes this road, its record moved
// once, into the event.
struct EmitMarketDataPriceManager {
    static void emit_price(app::AppHandle& app, vozira_shared::nats::nats_payload::ostrel::MarketDataPrice&& price);
    static void emit_price_metadata(app::AppHandle& app, domain::events_dm::MarketDataPriceMetadata metadata);
};

struct EmitMarketDataDomPriceManager {
    static void emit_dom(app::AppHandle& app, vozira_shared::nats::nats_payload::ostrel::MarketDataDomPrice dom);
};

// Greeks go out unlogged: each option tick that moved may bring one.
struct EmitMarketDataGreeksManager {
    static void emit_greeks(app::AppHandle& app, dtos::marketdata_dtos::MarketDataGreeks greeks);
};

// Surface batches go out unlogged: one every 250 ms while options are computed.
struct EmitMarketDataSurfaceManager {
    static void emit_batch(app::AppHandle& app, dtos::marketdata_dtos::MarketDataIvSurfaceBatch batch);
};

struct EmitWsManager {
    static void emit_status(app::AppHandle& app,
                            vozira_shared::nats::nats_payload::ostrel::ConnectionStatusEvent event);
    static void emit_ping_stats(app::AppHandle& app, domain::events_dm::TradeWsPingTelemetry stats);
};

struct EmitTraderPositionManager {
    // One event per position, in list order; an empty list sends nothing.
    static void emit_positions(app::AppHandle& app,
                               std::vector<vozira_shared::nats::nats_payload::ostrel::TraderAccountPosition> positions);
    // One removal event per position that left its account, in list order.
    static void emit_removals(app::AppHandle& app,
                              std::vector<vozira_shared::nats::nats_payload::ostrel::TraderAccountPosition> positions);
};

// Orders go out unlogged: the order store, audit trail and alerts record each already. Each
// is the newest version of its order, which a busy page may get in place of older ones.
struct EmitOrderManager {
    static void emit_order(app::AppHandle& app, domain::trade_dm::OrderWithSeq order);
};

struct EmitTradeFillManager {
    static void emit_fill(app::AppHandle& app, domain::trade_dm::TradeFillWithSeq fill);
    static void emit_fill_normalization(app::AppHandle& app, domain::trade_dm::TradeFillWithSeq fill);
};

struct EmitOrderAlertManager {
    static void emit_alert(app::AppHandle& app, domain::trade_dm::OrderAlertWithSeq alert);
};

struct EmitOrderAuditManager {
    static void emit_event(app::AppHandle& app, dtos::orders_dtos::OrderAuditEvent event);
};

struct EmitLoginStartupManager {
    static void emit_status(app::AppHandle& app, domain::auth_dm::LoginStartupStatus status);
};

struct EmitErrorManager {
    static void emit_error(app::AppHandle& app, vozira_shared::error::ApiError error);
};

}  // namespace vozira_kelvo::outbound_events
