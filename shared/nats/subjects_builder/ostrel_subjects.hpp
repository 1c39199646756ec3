#pragma once
// The subject set of one worker: every subject the desktop program and that worker use,
// one accessor each. No subject is written by hand anywhere else.
//
//   auto builder = SubjectBuilder::create("broker", "zelk", "default");
//   BrokerSubjects subjects(std::move(builder).value());
//   auto subject = subjects.auth_login();  // "broker.zelk.default.auth.login.req"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "shared/nats/subjects_builder/subjects.hpp"

namespace vozira_shared::nats {

class BrokerSubjects {
public:
    using Subject = Result<std::string, error::ApiError>;

    explicit BrokerSubjects(SubjectBuilder builder) : builder_(std::move(builder)) {}

    const SubjectBuilder& builder() const noexcept { return builder_; }

    // Requests, answered with an enveloped acknowledgement.
    Subject order_outright_ops() const { return builder_.subject("outright_order", "ops", "req"); }
    Subject order_strategy_ops() const { return builder_.subject("strategy_order", "ops", "req"); }
    Subject market_data_subscribe() const { return builder_.subject("mktdata", "subscribe", "req"); }
    Subject market_data_dom_subscribe() const { return builder_.subject("mktdata_dom", "subscribe", "req"); }
    Subject auth_login() const { return builder_.subject("auth", "login", "req"); }
    Subject product_list() const { return builder_.subject("metadata", "product_list", "req"); }
    Subject contract_list() const { return builder_.subject("metadata", "contract_list", "req"); }
    Subject enum_mappings() const { return builder_.subject("metadata", "enum_mappings", "req"); }
    Subject strategy_contract_list() const { return builder_.subject("strategy", "contract_list", "req"); }
    Subject strategy_contract_create() const { return builder_.subject("strategy", "contract_create", "req"); }
    Subject strategy_contract_update() const { return builder_.subject("strategy", "contract_update", "req"); }
    Subject strategy_contract_delete() const { return builder_.subject("strategy", "contract_delete", "req"); }
    Subject sys_ready() const { return builder_.subject("sys", "ready", "req"); }

    // The configuration update, sent and answered like a request.
    Subject config_endpoints_update() const { return builder_.subject("config", "endpoints", "upd"); }

    // Events published by the worker, each a bare record.
    Subject market_data_price_events() const { return builder_.subject("mktdata", "price", "evt"); }
    Subject market_data_dom_price_events() const { return builder_.subject("mktdata_dom", "price", "evt"); }
    Subject trade_fill_events() const { return builder_.subject("trade", "fill", "evt"); }
    Subject trade_order_events() const { return builder_.subject("trade", "order", "evt"); }
    Subject trade_position_events() const { return builder_.subject("trade", "position", "evt"); }
    Subject product_events() const { return builder_.subject("metadata", "product", "evt"); }
    Subject ws_ping_stats() const { return builder_.subject("sys", "ping", "evt"); }
    Subject ws_conn_status() const { return builder_.subject("sys", "conn", "evt"); }
    Subject ws_error_events() const { return builder_.subject("sys", "error", "evt"); }

    using Accessor = Subject (BrokerSubjects::*)() const;

private:
    SubjectBuilder builder_;
};

// Every accessor with its name, for tools and tests that walk the whole set.
inline constexpr std::array<std::pair<std::string_view, BrokerSubjects::Accessor>, 23> broker_subject_accessors{{
    {"order_outright_ops", &BrokerSubjects::order_outright_ops},
    {"order_strategy_ops", &BrokerSubjects::order_strategy_ops},
    {"market_data_subscribe", &BrokerSubjects::market_data_subscribe},
    {"market_data_dom_subscribe", &BrokerSubjects::market_data_dom_subscribe},
    {"market_data_price_events", &BrokerSubjects::market_data_price_events},
    {"market_data_dom_price_events", &BrokerSubjects::market_data_dom_price_events},
    {"trade_fill_events", &BrokerSubjects::trade_fill_events},
    {"trade_order_events", &BrokerSubjects::trade_order_events},
    {"trade_position_events", &BrokerSubjects::trade_position_events},
    {"auth_login", &BrokerSubjects::auth_login},
    {"product_list", &BrokerSubjects::product_list},
    {"product_events", &BrokerSubjects::product_events},
    {"contract_list", &BrokerSubjects::contract_list},
    {"enum_mappings", &BrokerSubjects::enum_mappings},
    {"strategy_contract_list", &BrokerSubjects::strategy_contract_list},
    {"strategy_contract_create", &BrokerSubjects::strategy_contract_create},
    {"strategy_contract_update", &BrokerSubjects::strategy_contract_update},
    {"strategy_contract_delete", &BrokerSubjects::strategy_contract_delete},
    {"config_endpoints_update", &BrokerSubjects::config_endpoints_update},
    {"sys_ready", &BrokerSubjects::sys_ready},
    {"ws_ping_stats", &BrokerSubjects::ws_ping_stats},
    {"ws_conn_status", &BrokerSubjects::ws_conn_status},
    {"ws_error_events", &BrokerSubjects::ws_error_events},
}};

}  // namespace vozira_shared::nats
