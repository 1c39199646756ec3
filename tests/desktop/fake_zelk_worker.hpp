#pragma once
// The Zelk worker in the test's process: it answers the readiness probe, the endpoint push,
// the login, the metadata and the strategy-contract requests of the Zelk worker's subjects,
// by default with a successful sign-in of trader accounts A1 and A2 with two products and an
// empty strategy-contract list; a strategy-contract change is answered only as a test sets.

#include "tests/desktop/fake_adapter_worker.hpp"

namespace vk_test {

inline const std::string zelk_subject_prefix = "broker.zelk.default.";
inline const std::string strategy_list = R"({"ok":true,"data":{"contracts":[],"st_group":"G1"}})";

class FakeZelkWorker : public FakeAdapterWorker {
public:
    explicit FakeZelkWorker(const std::string& url, const vozira_shared::nats::ClientOptions& options = fast_options())
        : FakeAdapterWorker(url, zelk_subject_prefix,
                            {{"sys.ready.req", std::string(plain_ack)},
                             {"config.endpoints.upd", std::string(plain_ack)},
                             {"auth.login.req",
                              R"({"ok":true,"data":{"token":"tok-1","userDetails":{"trader_accs":["A1","A2"]},"wsRttMs":3}})"},
                             {"metadata.product-list.req", product_list},
                             {"metadata.enum-mappings.req", refusal("MD0001")},
                             {"metadata.contract-list.req", contract_lists},
                             {"strategy.contract-list.req", strategy_list},
                             {"strategy.contract-create.req", std::nullopt},
                             {"strategy.contract-update.req", std::nullopt},
                             {"strategy.contract-delete.req", std::nullopt}},
                            options) {}
};

}  // namespace vk_test
