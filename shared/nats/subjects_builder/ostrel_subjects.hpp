#pragma once
// The subject set of one worker: every subject the desktop program and that worker use,
// one accessor each. No subject is written by hand anywhere else. Every accessor's trailing
// segments are fixed and checked while compiling, so it returns its subject directly.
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
    explicit BrokerSubjects(SubjectBuilder builder) : builder_(std::move(builder)) {}

    const SubjectBuilder& builder() const noexcept { return builder_; }

    // Requests, answered with an enveloped acknowledgement.
    std::string order_outright_ops() const { return builder_.fixed_subject("outright_order", "ops", "req"); }
    std::string order_strategy_ops() const { return builder_.fixed_subject("strategy_order", "ops", "req"); }
    std::string market_data_subscribe() const { return builder_.fixed_subject("mktdata", "subscribe", "req"); }
    std::string market_data_dom_subscribe() const { return builder_.fixed_subject("mktdata_dom", "subscribe", "req"); }
    std::string auth_login() const { return builder_.fixed_subject("auth", "login", "req"); }
    std::string product_list() const { return builder_.fixed_subject("metadata", "product_list", "req"); }
    std::string contract_list() const { return builder_.fixed_subject("metadata", "contract_list", "req"); }
    std::string enum_mappings() const { return builder_.fixed_subject("metadata", "enum_mappings", "req"); }
    std::string strategy_contract_list() const { return builder_.fixed_subject("strategy", "contract_list", "req"); }
    std::string strategy_contract_create() const { return builder_.fixed_subject("strategy", "contract_create", "req"); }
    std::string strategy_contract_update() const { return builder_.fixed_subject("strategy", "contract_update", "req"); }
    std::string strategy_contract_delete() const { return builder_.fixed_subject("strategy", "contract_delete", "req"); }
    std::string sys_ready() const { return builder_.fixed_subject("sys", "ready", "req"); }
    // Answered with the last connection status the worker's session reported.
    std::string ws_conn_status_query() const { return builder_.fixed_subject("sys", "conn", "req"); }

    // The configuration update, sent and answered like a request.
    std::string config_endpoints_update() const { return builder_.fixed_subject("config", "endpoints", "upd"); }

    // Events published by the worker, each a bare record.
    std::string market_data_price_events() const { return builder_.fixed_subject("mktdata", "price", "evt"); }
    std::string market_data_dom_price_events() const { return builder_.fixed_subject("mktdata_dom", "price", "evt"); }
    std::string trade_fill_events() const { return builder_.fixed_subject("trade", "fill", "evt"); }
    std::string trade_order_events() const { return builder_.fixed_subject("trade", "order", "evt"); }
    std::string trade_position_events() const { return builder_.fixed_subject("trade", "position", "evt"); }
    // The back-end's order list after each authentication (`OrderListEvent`).
    std::string trade_order_list_events() const { return builder_.fixed_subject("trade", "order_list", "evt"); }
    std::string product_events() const { return builder_.fixed_subject("metadata", "product", "evt"); }
    std::string ws_ping_stats() const { return builder_.fixed_subject("sys", "ping", "evt"); }
    std::string ws_conn_status() const { return builder_.fixed_subject("sys", "conn", "evt"); }
    std::string ws_error_events() const { return builder_.fixed_subject("sys", "error", "evt"); }

    using Accessor = std::string (BrokerSubjects::*)() const;

private:
    SubjectBuilder builder_;
};

// Every accessor with its name, for tools and tests that walk the whole set.
inline constexpr std::array<std::pair<std::string_view, BrokerSubjects::Accessor>, 25> broker_subject_accessors{{
    {"order_outright_ops", &BrokerSubjects::order_outright_ops},
    {"order_strategy_ops", &BrokerSubjects::order_strategy_ops},
    {"market_data_subscribe", &BrokerSubjects::market_data_subscribe},
    {"market_data_dom_subscribe", &BrokerSubjects::market_data_dom_subscribe},
    {"market_data_price_events", &BrokerSubjects::market_data_price_events},
    {"market_data_dom_price_events", &BrokerSubjects::market_data_dom_price_events},
    {"trade_fill_events", &BrokerSubjects::trade_fill_events},
    {"trade_order_events", &BrokerSubjects::trade_order_events},
    {"trade_position_events", &BrokerSubjects::trade_position_events},
    {"trade_order_list_events", &BrokerSubjects::trade_order_list_events},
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
    {"ws_conn_status_query", &BrokerSubjects::ws_conn_status_query},
    {"ws_ping_stats", &BrokerSubjects::ws_ping_stats},
    {"ws_conn_status", &BrokerSubjects::ws_conn_status},
    {"ws_error_events", &BrokerSubjects::ws_error_events},
}};

}  // namespace vozira_shared::nats
