/*
 * Checks how free text becomes the segments of a broker subject and how the segments join into the
 * subject itself. Text passes through normalize_segment, which gives either a folded segment or an
 * error with a code and a message. SubjectBuilder::create applies the same rules to its three
 * fixed segments, and BrokerSubjects puts them in front of the domain, verb and ending of each
 * accessor. The tests follow that path upwards, from single segments, through the builder, to the
 * table of accessors, whose order the expected names here must match.
 */
#include <gtest/gtest.h>

#include <set>

#include "shared/nats/subjects_builder/ostrel_subjects.hpp"
#include "shared/nats/subjects_builder/subjects.hpp"

namespace {

using vozira_shared::nats::BrokerSubjects;
using vozira_shared::nats::broker_subject_accessors;
using vozira_shared::nats::normalize_segment;
using vozira_shared::nats::SubjectBuilder;
using vozira_shared::nats::FixedSegment;

// Segments fixed in the code are normalised while compiling, by the runtime's rules.
static_assert(FixedSegment("strategy_order").text() == "strategy-order");
// The dot becomes a hyphen, since a dot kept inside a segment would split it in two on the wire. A
// mismatch here stops the build instead of failing a test.
static_assert(FixedSegment("Contract.List").text() == "contract-list");

// Pass only text that normalises, because the value is taken whatever the check found. The check
// is an EXPECT, as a fatal ASSERT cannot be used in a function that returns a value.
BrokerSubjects subjects_of(std::string_view adapter, std::string_view instance) {
    auto builder = SubjectBuilder::create("broker", adapter, instance);
    EXPECT_TRUE(builder.ok());
    return BrokerSubjects(std::move(builder).value());
}

struct Normalised {
    std::string_view value;
    std::string_view segment;
};

// Outer white space is trimmed first, and then each inner space, dot or underscore becomes one
// hyphen. Runs are not merged, so "a. b" gives "a--b" with two hyphens. Only white space is
// trimmed at the ends, so "_lead" keeps its place as "-lead". The ideographic space, the no-break
// space and the line separator count as white space too.
TEST(NormalizeSegment, FoldsSeparatorsAndCaseAndTrimsUnicodeWhiteSpace) {
    const Normalised cases[] = {
        {"  Market Data ", "market-data"},
        {"A.B_C D", "a-b-c-d"},
        {"--", "--"},
        {"a__b", "a--b"},
        {"a. b", "a--b"},
        {"_lead", "-lead"},
        {"\tzelk\t", "zelk"},
        {"\u3000conn01\u00a0\u2028", "conn01"},
        {"ABC-09", "abc-09"},
    };
    for (const auto& c : cases) {
        // The failure must be fatal, because the next line reads the value out of the result.
        auto out = normalize_segment("domain", c.value);
        ASSERT_TRUE(out.ok()) << c.value;
        EXPECT_EQ(*out, c.segment) << c.value;
    }
}

struct Refused {
    std::string_view label;
    std::string_view value;
    std::string_view code;
    std::string_view message;
};

// Emptiness is judged after trimming, so three spaces fail as empty with NT0101. Otherwise the
// first character that cannot be folded is named with NT0102: "a$b*c" reports '$' and not '*'. A
// tab is trimmed at the ends but refused inside. The message quotes a whole character, so the two
// UTF-8 bytes of an accented letter appear together.
TEST(NormalizeSegment, RefusesEmptyTextAndForeignCharacters) {
    const Refused cases[] = {
        {"domain", "", "NT0101", "subject segment 'domain' cannot be empty"},
        {"domain", "   ", "NT0101", "subject segment 'domain' cannot be empty"},
        {"verb", "\u3000\t", "NT0101", "subject segment 'verb' cannot be empty"},
        {"action", "a*b", "NT0102", "subject segment 'action' contains invalid character '*'"},
        {"action", "a>b", "NT0102", "subject segment 'action' contains invalid character '>'"},
        {"action", "a/b", "NT0102", "subject segment 'action' contains invalid character '/'"},
        {"action", "a\tb", "NT0102", "subject segment 'action' contains invalid character '\t'"},
        {"instance", "caf\u00e9", "NT0102", "subject segment 'instance' contains invalid character '\u00e9'"},
        {"instance", "\u00c9t\u00e9", "NT0102", "subject segment 'instance' contains invalid character '\u00c9'"},
        {"instance", "a$b*c", "NT0102", "subject segment 'instance' contains invalid character '$'"},
    };
    for (const auto& c : cases) {
        auto out = normalize_segment(c.label, c.value);
        ASSERT_FALSE(out.ok()) << c.value;
        EXPECT_EQ(out.error().error_code, c.code) << c.value;
        EXPECT_EQ(out.error().error_msg, c.message) << c.value;
        EXPECT_EQ(out.error().error_action, std::nullopt) << c.value;
    }
}

// Segments are checked from left to right and the first failure is returned alone. With adapter
// "z*" and an empty instance the error speaks of the adapter, and a subject with three bad parts
// reports its domain.
TEST(SubjectBuilder, TheFirstBadSegmentInOrderDecides) {
    auto empty_adapter = SubjectBuilder::create("broker", " ", "default");
    ASSERT_FALSE(empty_adapter.ok());
    EXPECT_EQ(empty_adapter.error().error_msg, "subject segment 'adapter' cannot be empty");

    auto both_bad = SubjectBuilder::create("broker", "z*", "");
    ASSERT_FALSE(both_bad.ok());
    EXPECT_EQ(both_bad.error().error_msg, "subject segment 'adapter' contains invalid character '*'");

    auto builder = SubjectBuilder::create("broker", "zelk", "default");
    ASSERT_TRUE(builder.ok());
    auto bad_verb = builder->subject("", "x>", "");
    ASSERT_FALSE(bad_verb.ok());
    EXPECT_EQ(bad_verb.error().error_msg, "subject segment 'domain' cannot be empty");
}

// The accessors give back the folded text, not what the caller passed, so "Conn_01" is seen as
// "conn-01" from then on.
TEST(SubjectBuilder, KeepsOnlyNormalisedSegments) {
    auto builder = SubjectBuilder::create(" Broker", "CQG ", "Conn_01");
    ASSERT_TRUE(builder.ok());
    EXPECT_EQ(builder->namespace_segment(), "broker");
    EXPECT_EQ(builder->adapter(), "cqg");
    EXPECT_EQ(builder->instance(), "conn-01");
}

// Rows are matched to broker_subject_accessors by position, so a new accessor needs its row at the
// same index. The second column is only the tail: "auth.login.req" stands for
// "broker.zelk.default.auth.login.req".
TEST(BrokerSubjects, EveryAccessorNamesItsSubject) {
    const std::pair<std::string_view, std::string_view> wire[] = {
        {"order_outright_ops", "outright-order.ops.req"},
        {"order_strategy_ops", "strategy-order.ops.req"},
        {"market_data_subscribe", "mktdata.subscribe.req"},
        {"market_data_dom_subscribe", "mktdata-dom.subscribe.req"},
        {"market_data_price_events", "mktdata.price.evt"},
        {"market_data_dom_price_events", "mktdata-dom.price.evt"},
        {"trade_fill_events", "trade.fill.evt"},
        {"trade_order_events", "trade.order.evt"},
        {"trade_position_events", "trade.position.evt"},
        {"trade_order_list_events", "trade.order-list.evt"},
        {"auth_login", "auth.login.req"},
        {"product_list", "metadata.product-list.req"},
        {"product_events", "metadata.product.evt"},
        {"contract_list", "metadata.contract-list.req"},
        {"enum_mappings", "metadata.enum-mappings.req"},
        {"strategy_contract_list", "strategy.contract-list.req"},
        {"strategy_contract_create", "strategy.contract-create.req"},
        {"strategy_contract_update", "strategy.contract-update.req"},
        {"strategy_contract_delete", "strategy.contract-delete.req"},
        {"config_endpoints_update", "config.endpoints.upd"},
        {"sys_ready", "sys.ready.req"},
        {"ws_conn_status_query", "sys.conn.req"},
        {"ws_ping_stats", "sys.ping.evt"},
        {"ws_conn_status", "sys.conn.evt"},
        {"ws_error_events", "sys.error.evt"},
    };
    // Both arrays are walked with one index below, so unequal lengths must end the test before the
    // loop.
    ASSERT_EQ(std::size(wire), broker_subject_accessors.size());
    auto subjects = subjects_of("zelk", "default");
    std::set<std::string> distinct;
    for (std::size_t i = 0; i < std::size(wire); ++i) {
        auto [name, accessor] = broker_subject_accessors[i];
        EXPECT_EQ(name, wire[i].first);
        // The table holds pointers to member functions, which is why the call is made through the
        // object and the pointer together.
        auto subject = (subjects.*accessor)();
        EXPECT_EQ(subject, "broker.zelk.default." + std::string(wire[i].second));
        distinct.insert(subject);
    }
    // A set drops repeats, so two accessors sharing one subject would leave it smaller than the
    // table, even if both rows matched their expected text.
    EXPECT_EQ(distinct.size(), std::size(wire));
}

// Publisher and subscriber meet only if they derive identical subjects, though each may have its
// settings typed differently. "Conn_01", "CONN.01" and " conn 01" all fold to "conn-01", so every
// accessor must agree with the reference.
TEST(BrokerSubjects, BothSidesDeriveTheSameSubjectsFromEquivalentTexts) {
    auto reference = subjects_of("zelk", "conn-01");
    for (auto [adapter, instance] : {std::pair{" Zelk ", "Conn_01"}, std::pair{"ZELK", "CONN.01"},
                                     std::pair{"zelk\u3000", " conn 01"}}) {
        auto other = subjects_of(adapter, instance);
        for (auto [name, accessor] : broker_subject_accessors)
            EXPECT_EQ((other.*accessor)(), (reference.*accessor)()) << name << " " << instance;
    }
    // The loop compares derived subjects only with each other; this line ties one of them to its
    // literal text.
    EXPECT_EQ(subjects_of("cqg", "Conn_01").order_outright_ops(), "broker.cqg.conn-01.outright-order.ops.req");
}

}  // namespace
