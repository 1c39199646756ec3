// The pages' generated declarations: golden texts of the records the pages lean on most,
// the 64-bit rule, references instead of copies, and the agreement of each description
// with what the codec writes.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "desktop/domain/events_dm/event_catalogue.hpp"
#include "desktop/services/application_services/system_service.hpp"
#include "shared/json/codec.hpp"
#include "shared/json/describe.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "shared/nats/nats_payload/ostrel/order.hpp"
#include "shared/nats/nats_payload/ostrel/order_requests.hpp"
#include "shared/nats/nats_payload/ostrel/trade.hpp"
#include "tools/vk-typegen/page_declarations.hpp"

namespace {

namespace describe = vozira_shared::json::describe;
namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
namespace events = vozira_kelvo::domain::events_dm;

// Pins the TypeScript text that vk_typegen writes for the pages, and holds the type descriptions
// behind it against the JSON the codec writes. describe_type fills a TypeDescriptionSet and hands
// back a reference whose identity finds the named entry; declaration turns one entry into text,
// and page_module turns a whole boundary into one module. The golden constants are compared as
// complete strings, so spacing, doc comments and member order count as much as the types. The
// tests share no mutable state: sets and boundaries are local to the test or helper that uses
// them.
constexpr const char* golden_ErrorEvent = R"ts(/** Error / system-level events surfaced to the UI. */
export type ErrorEvent =
  /** General system error (including websocket, transport, etc.). */
  | { kind: 'system-error'; error: ApiError }
)ts";
// A variant's line holds its tag under `kind` and its payload under a member name of its own. The
// raw literal begins right after the opening parenthesis and closes after a line break, so the
// expected text has no leading blank line but does end in a newline.
constexpr const char* golden_FrontendEvent = R"ts(export type FrontendEvent =
  | { kind: 'request-persist'; round_id: string }
  | { kind: 'layout-update'; layout_json: JsonValue }
  | { kind: 'login-startup-status-update'; status: LoginStartupStatus }
  | { kind: 'order-audit-event-appended'; event: OrderAuditEvent }
)ts";
// `contract_id` is the one member without a question mark. `qty`, `exchange_update_time` and
// `latency` may be left out but are not nullable; the remaining members may be absent or null. The
// text lists 52 members, the same number wirecheck_records_test.cpp expects in its array error, so
// adding or removing a field touches both. In a raw literal the doubled backslashes of the first
// doc comment stay two characters each.
constexpr const char* golden_Order = R"ts(/** Canonical order event sent from worker → backend. */
export type Order = {
  /** Canonical contract identifier (e.g. "SHFE\\ag\\202501"). */
  contract_id: string
  /** Adapter id / connection id that produced the order, if provided. */
  api_id?: string | null
  /** User id from adapter, if available. */
  user_id?: string | null
  /** Trader account associated with the order, if provided by adapter. */
  trader_account?: string | null
  /** Exchange name from adapter (e.g. "SGX"), if available. */
  exchange_name?: string | null
  /** Raw contract name/code from adapter (e.g. "ZUC"), if available. */
  contract_name?: string | null
  /** Contract date/expiry code from adapter (e.g. "202603"), if available. */
  contract_date?: string | null
  /** User-facing/execution-side order identifier, if available. */
  order_id?: string | null
  /** Broker/vendor-side mutable order identifier, if available. */
  broker_order_id?: string | null
  /** Canonical side of the order (e.g. "buy"/"sell"). */
  side?: CanonicalOrderSide | null
  /** Requested quantity (may be fractional in some markets). */
  qty?: number
  /** Order price, if applicable (deprecated; prefer price1 / price2). */
  price?: number | null
  /** Raw adapter primary price field as string (e.g. "6.93"), when preserved. */
  price1?: string | null
  /** Raw adapter secondary price field as string, when provided. */
  price2?: string | null
  /** Canonical order type (e.g. "market", "limit", "twap"). */
  order_type?: OrderType | null
  /** Canonical time-in-force for the order (e.g. "day", "gtc", "gtd"). */
  time_in_force?: TimeInForce | null
  /** Canonical open/close flag. */
  canonical_open_close?: CanonicalOpenClose | null
  /** Canonical hedge flag. */
  canonical_hedge_flag?: CanonicalHedgeFlag | null
  /** Canonical order status (e.g. "submitted", "working", "filled"). */
  status?: CanonicalOrderStatus | null
  /** Raw adapter-specific numeric status code, when available (e.g. 3, 8, ...). */
  status_code?: number | null
  /** Raw adapter-specific order side code, when available. */
  order_side?: number | null
  /** Requested lots/quantity at adapter level, if available. */
  lots?: number | null
  /** Filled quantity at adapter level, if reported separately. */
  amount_filled?: number | null
  /** Remaining working quantity at adapter level, if reported separately. */
  remaining_qty?: number | null
  /** Average fill price, when reported by adapter. */
  average_price?: number | null
  /** Adapter-specific non-execution reason, if present. */
  non_exec_reason?: string | null
  /** Client order id associated with this order, if any. */
  client_order_id?: string | null
  /** Original upstream order id associated with this order, when provided by adapter. */
  original_order_id?: string | null
  /** Good-till date (ISO string) for GTC-style orders, if provided. */
  good_till_date?: string | null
  /** Open/close flag from adapter, if available. */
  open_close?: number | null
  /** Hedge flag from adapter, if available. */
  hedge_flag?: number | null
  /** Upstream open/close code from adapter, if provided. */
  upstream_open_close?: number | null
  /** Optional book identifier/tag. */
  c_book?: string | null
  /** Optional strategy identifier/tag. */
  c_strategy?: string | null
  /** Whether the order is fixed-price at adapter level. */
  is_fixed_price?: boolean | null
  /** Free-form remarks/notes, if present. */
  remarks?: string | null
  /** Optional upstream idb / internal desk/bridge tag. */
  idb?: string | null
  /** Minimum volume constraint at adapter level, if any. */
  min_volume?: number | null
  /** Optional order reference/ticket id, if present. */
  order_reference?: string | null
  /** Optional alternate / related order id, if present. */
  related_order_id?: string | null
  /** Optional auto-close price from adapter, if present. */
  auto_close_price?: string | null
  /** Optional auto-cancel time (ISO string) from adapter, if present. */
  auto_cancel_time?: string | null
  /** Broker-specific contract symbol, when provided. */
  broker_contract_symbol?: string | null
  /** Trade/order date as reported by adapter (ISO string). */
  trade_date?: string | null
  /** Original user id for the order, if different from user_id. */
  original_user_id?: string | null
  /** Previous client order id for amended orders, if provided. */
  prev_client_order_id?: string | null
  /** Optional timestamp (ISO string from Zelk). */
  timestamp?: string | null
  /** Adapter raw last-updated time, when provided separately from exchange update time. */
  last_updated_time?: string | null
  /** Adapter raw submit/creation time, when provided separately from exchange update time. */
  submit_time?: string | null
  /**
   * Exchange-side last update time (ISO string).
   * Backward compatibility: missing/null from older adapters is normalized to empty string.
   */
  exchange_update_time?: string
  /** Optional insert/creation time from adapter (ISO string). */
  insert_time?: string | null
  latency?: PipelineTimestamps
}
)ts";
// Unlike the event unions, this one is tagged with `action_type` and keeps the same member name,
// `payload`, in its three variants. The payload types appear by name, so their members are not
// part of this text.
constexpr const char* golden_OutrightOrderAction = R"ts(export type OutrightOrderAction =
  | { action_type: 'add'; payload: NewOutrightOrder }
  | { action_type: 'cancel'; payload: CancelOutrightOrder }
  | { action_type: 'amend'; payload: AmendOutrightOrder }
)ts";
// Each marker may be absent or null, so an object with no marker set is still a valid value. Order
// and other records refer to this type by name instead of repeating its members.
constexpr const char* golden_PipelineTimestamps = R"ts(/** Per-hop latency markers carried alongside Ostrel events. */
export type PipelineTimestamps = {
  zelk_received_ms?: number | null
  sent_to_nats_ms?: number | null
  backend_received_ms?: number | null
  compute_started_ms?: number | null
  compute_finished_ms?: number | null
  backend_emitted_ms?: number | null
  frontend_received_ms?: number | null
  frontend_rendered_ms?: number | null
}
)ts";
// A variant's doc comment stands on the line above it, indented like the variant. The payload's
// member name differs from kind to kind, for instance `mdp`, `dom` or `order`, which is why the
// module's latency table has to spell out a path for a kind.
constexpr const char* golden_WsEvent = R"ts(/** Websocket-specific events (telemetry, status, etc.). */
export type WsEvent =
  /** Trade adapter websocket connection status updates. */
  | { kind: 'trade-ws-status'; event: ConnectionStatusEvent }
  /** Trade adapter websocket ping statistics (RTT, missed pongs, etc.). */
  | { kind: 'trade-ws-ping-stats'; stats: TradeWsPingTelemetry }
  /** Trade adapter market data price update. */
  | { kind: 'trade-md-price-update'; mdp: MarketDataPrice }
  /** Trade adapter market data price metadata update. */
  | { kind: 'trade-md-price-metadata-update'; metadata: MarketDataPriceMetadata }
  /** Trade adapter DOM (depth-of-market) price update. */
  | { kind: 'trade-md-dom-price-update'; dom: MarketDataDomPrice }
  /** Trade adapter greeks update. */
  | { kind: 'trade-md-greeks-update'; greeks: MarketDataGreeks }
  /** Trade adapter IV surface batch update (incremental). */
  | { kind: 'trade-md-surface-batch-update'; batch: MarketDataIvSurfaceBatch }
  /** Trade adapter fill update (per executed trade). */
  | { kind: 'trade-fill-update'; fill: TradeFillWithSeq }
  /** Trade adapter fill normalization update (special patch over immutable fill history). */
  | { kind: 'trade-fill-normalization-update'; fill: TradeFillWithSeq }
  /** Trade adapter order update. */
  | { kind: 'trade-order-update'; order: OrderWithSeq }
  /** Order lifecycle alert update. */
  | { kind: 'trade-order-alert-update'; alert: OrderAlertWithSeq }
  /** Trader account position update. */
  | { kind: 'trade-position-update'; position: TraderAccountPosition }
  /** Trader account position removed: its account's latest packet no longer holds it. */
  | { kind: 'trade-position-removal'; position: TraderAccountPosition }
)ts";

// The declaration of T, described alone.
template <class T>
std::string declaration_of() {
    // T must be a type that is described under a name, because the entry found for its identity is
    // dereferenced at once. The set can be local: the text is returned as a string of its own,
    // while the entry lives no longer than the set.
    describe::TypeDescriptionSet set;
    auto reference = describe::describe_type<T>(set);
    return vk_typegen::declaration(*set.find(reference.identity));
}

// Whole-text equality means that a renamed field, a reworded doc comment or a swapped pair of
// members in the C++ description shows up here. An intended change needs the matching golden
// constant edited too.
TEST(PageDeclarations, GoldenTextsHold) {
    EXPECT_EQ(declaration_of<ostrel::Order>(), golden_Order);
    EXPECT_EQ(declaration_of<ostrel::OutrightOrderAction>(), golden_OutrightOrderAction);
    EXPECT_EQ(declaration_of<ostrel::PipelineTimestamps>(), golden_PipelineTimestamps);
    EXPECT_EQ(declaration_of<events::FrontendEvent>(), golden_FrontendEvent);
    EXPECT_EQ(declaration_of<events::WsEvent>(), golden_WsEvent);
    EXPECT_EQ(declaration_of<events::ErrorEvent>(), golden_ErrorEvent);
}

TEST(PageDeclarations, SixtyFourBitIntegersArePlainNumbers) {
    // JSON.parse gives the pages a plain number whatever the integer's width, so `bigint` would
    // not match the value at run time; above 2^53 such a number is no longer exact. The searched
    // text has no question mark, so `seq?: number` would not match and the member must be a
    // required one.
    EXPECT_NE(declaration_of<vozira_kelvo::domain::trade_dm::OrderWithSeq>().find("seq: number"), std::string::npos);
    EXPECT_NE(declaration_of<events::TradeWsPingTelemetry>().find("rtt_ms: number"), std::string::npos);
    EXPECT_NE(declaration_of<vozira_kelvo::services::application_services::Stats>().find("memory_total: number"),
              std::string::npos);
}

TEST(PageDeclarations, ANamedTypeIsReferencedNeverCopied) {
    // Both records go into one set, because sharing can only be seen when types reached by
    // different routes meet in the same place.
    describe::TypeDescriptionSet set;
    describe::describe_type<ostrel::BrokerEndpointsUpdate>(set);
    describe::describe_type<ostrel::MarketDataPriceEnvelope>(set);
    // Entries are keyed by identity, a name together with a hash, so one name could be present
    // under two hashes. A multiset keeps such repeats and lets the counts below catch them, where
    // a plain set would fold them into one.
    std::multiset<std::string> names;
    for (const auto& [identity, named] : set.entries()) names.insert(identity.name);
    EXPECT_EQ(names.count("NetworkEndpoint"), 1u);
    EXPECT_EQ(names.count("PipelineTimestamps"), 1u);
    // MarketDataPrice was not described directly; it is in the set because describing the envelope
    // also registers the named types it reaches. The lookup needs the same name and hash that were
    // registered then, which identity_of supplies.
    const auto price = vk_typegen::declaration(*set.find(describe::identity_of<ostrel::MarketDataPrice>("MarketDataPrice")));
    // The leading spaces and the closing newline pin the complete member line. A copied body would
    // put an opening brace after the colon and fail the search.
    EXPECT_NE(price.find("  latency?: PipelineTimestamps\n"), std::string::npos) << price;
}

TEST(PageDeclarations, TheModuleDeclaresEachNameOnceAndListsLatencyPaths) {
    auto module = vk_typegen::page_module(vk_typegen::program_boundary());
    // The trailing ` =` keeps longer names apart: without it, `export type Order` would also match
    // OrderType or OrderWithSeq and be counted as a second declaration.
    for (const char* name : {"export type Order =", "export type WsEvent =", "export type ApiError ="}) {
        auto first = module.find(name);
        // This has to stop the test, since npos + 1 wraps to 0 and the second search would then
        // start from the beginning of the module.
        ASSERT_NE(first, std::string::npos) << name;
        EXPECT_EQ(module.find(name, first + 1), std::string::npos) << name;
    }
    // A table row gives the members to follow from the event down to its markers. For
    // `trade-order-update` that is event.order, then its inner `order`, then `latency`, the member
    // that golden_Order ends with.
    EXPECT_NE(module.find("  'trade-order-update': ['order', 'order', 'latency'],\n"), std::string::npos);
    EXPECT_NE(module.find("  'trade-fill-update': ['fill', 'fill', 'latency'],\n"), std::string::npos);
}

// Every member the description does not mark optional is written, and only a nullable one
// is written as null: the codec and the description agree.
template <class T>
void expect_written_as_described(const T& value) {
    describe::TypeDescriptionSet set;
    auto reference = describe::describe_type<T>(set);
    // The pointer leads into `set`, which therefore stays in scope for the whole walk. A failing
    // ASSERT returns from this helper alone, so the caller goes on to its next record.
    const auto* named = set.find(reference.identity);
    ASSERT_NE(named, nullptr);
    json::JsonValue written = json::write_value(value);
    // Member pointers found below belong to `written`, so the JSON value is kept in a named local
    // and not used as a temporary.
    const auto* object = written.get_if<json::JsonObject>();
    ASSERT_NE(object, nullptr);
    for (const auto& m : named->members) {
        const auto* member = object->find(m.name);
        // An optional member may be missing, so absence is an error just for the others. In Order,
        // `contract_id` must be written even when it is empty.
        if (!m.optional) {
            EXPECT_NE(member, nullptr) << named->identity.name << "." << m.name;
        }
        // Optional and nullable are separate promises. Order declares `qty?: number`, so leaving
        // it out passes and writing null fails; `price?: number | null` passes both ways.
        if (member && member->is_null()) {
            EXPECT_EQ(m.type.kind, describe::TypeDescription::Kind::nullable) << named->identity.name << "." << m.name;
        }
    }
}

// Default-constructed records are used because unset members are where the codec has to choose
// between leaving a member out and writing null.
TEST(PageDeclarations, DescriptionsAgreeWithWhatTheCodecWrites) {
    expect_written_as_described(ostrel::Order{});
    expect_written_as_described(ostrel::TradeFill{});
    expect_written_as_described(ostrel::MarketDataPrice{});
    expect_written_as_described(ostrel::MarketDataPriceEnvelope{});
    expect_written_as_described(ostrel::TraderAccountPosition{});
    expect_written_as_described(ostrel::Contract{});
    expect_written_as_described(ostrel::NewOutrightOrder{});
    expect_written_as_described(ostrel::NewStrategyOrder{});
    expect_written_as_described(ostrel::PipelineTimestamps{});
    expect_written_as_described(vozira_shared::error::ApiError{});
}

TEST(PageDeclarations, TwoShapesUnderOneNameAreRefused) {
    vk_typegen::Boundary boundary;
    describe::NamedTypeDescription one;
    // The identity is a name and a hash. The two descriptions share the name and differ in the
    // hash, so the set keeps them as two entries that would both be declared as Twin.
    one.identity = {"Twin", 1};
    one.shape = describe::NamedTypeDescription::Shape::unit_enumeration;
    one.variants = {{"a", {}, {}}};
    auto other = one;
    other.identity.hash = 2;
    // The variants differ in letter case alone, `a` against `A`, which is enough to make the two
    // declarations disagree.
    other.variants = {{"A", {}, {}}};
    boundary.types.reserve(one.identity);
    boundary.types.complete(one);
    boundary.types.reserve(other.identity);
    boundary.types.complete(other);
    EXPECT_THROW(vk_typegen::page_module(boundary), std::logic_error);
    // With equal variants the hashes still differ, 1 and 2, yet the module is accepted: what
    // counts is whether the shapes agree, not whether the identities do. Completing the same
    // identity again replaces its earlier description.
    other.variants = one.variants;
    boundary.types.complete(other);
    EXPECT_NO_THROW(vk_typegen::page_module(boundary));
}

}  // namespace
