#pragma once
// The CQG worker of one broker connection in the test's process: it answers the readiness
// probe, the endpoint push, the login and the product and contract lists on the subjects
// of its connection id, by default with a login of trader accounts C1 and C2, a round trip
// of 12 ms and two products.

#include "tests/desktop/fake_adapter_worker.hpp"

namespace vk_test {

inline const std::string cqg_login_success =
    R"({"ok":true,"data":{"token":"cqg-tok","userDetails":{"trader_accs":["C1","C2"]},"wsRttMs":12}})";

class FakeCqgWorker : public FakeAdapterWorker {
public:
    FakeCqgWorker(const std::string& url, const std::string& connection_id)
        : FakeAdapterWorker(url, "broker.cqg." + connection_id + ".",
                            {{"sys.ready.req", std::string(plain_ack)},
                             {"config.endpoints.upd", std::string(plain_ack)},
                             {"auth.login.req", cqg_login_success},
                             {"metadata.product-list.req", product_list},
                             {"metadata.contract-list.req", contract_lists}}) {}
};

}  // namespace vk_test
