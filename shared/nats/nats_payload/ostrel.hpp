#pragma once
// Every record of the wire model's `ostrel` module: what the desktop program and the
// broker workers exchange over NATS, and the order records and requests among them.

#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "shared/nats/nats_payload/ostrel/connection.hpp"
#include "shared/nats/nats_payload/ostrel/depth.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "shared/nats/nats_payload/ostrel/market_data_subscription.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "shared/nats/nats_payload/ostrel/order.hpp"
#include "shared/nats/nats_payload/ostrel/order_requests.hpp"
#include "shared/nats/nats_payload/ostrel/pipeline_timestamps.hpp"
#include "shared/nats/nats_payload/ostrel/strategy_contract.hpp"
#include "shared/nats/nats_payload/ostrel/strategy_control_action.hpp"
#include "shared/nats/nats_payload/ostrel/trade.hpp"
