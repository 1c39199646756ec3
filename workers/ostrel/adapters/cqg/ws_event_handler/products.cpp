/*
 * Asks CQG for its exchange categories, then for the products of one category after another,
 * waiting for the reports that answer one request before sending the next. Products go two ways:
 * into the full list handed back to the caller, and into a pending buffer from which batches are
 * published as the load advances. A failed request ends the load with its error, whereas a failed
 * publish is only logged. The context is held by reference across the waits, so the caller must
 * keep it alive until the load ends.
 */
#include "workers/ostrel/adapters/cqg/ws_event_handler/products.hpp"

#include "shared/json/codec.hpp"
#include "shared/nats/subjects_builder/ostrel_subjects.hpp"
#include "shared/utils/logging.hpp"

namespace ostrel::adapters::cqg {

namespace {

namespace asio = boost::asio;
namespace json = vozira_shared::json;
using vozira_shared::nats::nats_payload::ostrel::ProductBatchEvent;

constexpr vozira_shared::utils::Logger products_log{"ostrel::adapters::cqg::ws_event_handler::products"};

constexpr std::uint32_t category_tree_depth = 3;

// Gives nothing when the subject cannot be built from the broker instance; the load then still
// runs and answers, but publishes no batches.
std::optional<std::string> product_events_subject(const std::string& broker_instance) {
    auto builder = vozira_shared::nats::SubjectBuilder::create("broker", "cqg", broker_instance);
    if (!builder) return std::nullopt;
    return vozira_shared::nats::BrokerSubjects(std::move(builder).value()).product_events();
}

void publish_product_batch_event(const std::string& subject, const service::NatsClient& client,
                                 std::vector<Product> products, bool complete) {
    // An empty batch is worth sending only as the complete one, since that event marks the end of
    // the load.
    if (products.empty() && !complete) return;
    auto published = client.publish(subject, json::write_text(ProductBatchEvent{std::move(products), complete}));
    if (!published)
        products_log.warn("CQG product batch publish failed",
                          {{"error", published.error().description}, {"subject", subject}});
}

asio::awaitable<Result<std::vector<ExchangeCategory>, ApiError>> load_exchange_categories(
    const MetadataLoadContext& context) {
    const auto& dispatch = context.dispatch;
    const auto id = next_request_id();
    const RequestFill fill = [](cqg_ws_envelope::InformationRequest& request) {
        request.mutable_symbol_category_list_request()->set_depth(category_tree_depth);
    };
    if (auto sent = co_await send_information_request(dispatch.connection, id, fill); !sent)
        co_return std::move(sent).error();
    products_log.info("CQG exchange category list request sent", {{"broker_instance", dispatch.broker_instance},
                                                                  {"username", dispatch.username},
                                                                  {"request_id", std::to_string(id)}});
    ReportExtractor<ExchangeCategory> extract = [id](const cqg_ws_envelope::InformationReport& report) {
        return extract_category_list_report(report, id);
    };
    co_return co_await collect_reports(context, product_load_code, std::move(extract));
}

asio::awaitable<Result<std::vector<Product>, ApiError>> load_category_products(const MetadataLoadContext& context,
                                                                             const ExchangeCategory& category) {
    const auto& dispatch = context.dispatch;
    const auto id = next_request_id();
    std::vector<std::string> category_ids{category.category_id};
    auto sent = co_await send_symbol_list_request(dispatch.connection, id, std::move(category_ids), std::nullopt);
    if (!sent) co_return std::move(sent).error();
    products_log.info("CQG product list request sent", {{"broker_instance", dispatch.broker_instance},
                                                        {"username", dispatch.username},
                                                        {"request_id", std::to_string(id)},
                                                        {"exchange", category.name}});
    // `category` is captured by reference: it is an element of the list in load_products' frame,
    // which stays unchanged until this wait is over. `id` is copied.
    ReportExtractor<Product> extract = [id, &category](const cqg_ws_envelope::InformationReport& report) {
        return extract_product_list_report(report, id, category.name);
    };
    co_return co_await collect_reports(context, product_load_code, std::move(extract));
}

}  // namespace

// With 250 pending, two batches of 100 go out and 50 stay for the next call; with `flush` those 50
// follow as the complete batch. With exactly 200 and `flush`, the two full batches are not marked
// complete, and an empty complete one follows them.
void publish_product_batches(const std::optional<std::string>& subject, const service::NatsClient& client,
                             std::vector<Product>& pending, bool flush) {
    if (!subject) return;
    auto from = pending.begin();
    // The size is cast because the distance between iterators is signed. Batches are copied out
    // and the sent front is erased once after the loop, so the remainder shifts down a single
    // time.
    for (; pending.end() - from >= static_cast<std::ptrdiff_t>(product_batch_size); from += product_batch_size)
        publish_product_batch_event(*subject, client, {from, from + product_batch_size}, false);
    pending.erase(pending.begin(), from);
    if (!flush) return;
    publish_product_batch_event(*subject, client, std::move(pending), true);
    pending.clear();
}

asio::awaitable<Result<std::vector<Product>, ApiError>> load_products(const MetadataLoadContext& context,
                                                                    std::vector<std::string> allowed_roots) {
    const auto& dispatch = context.dispatch;
    const auto subject = product_events_subject(dispatch.broker_instance);
    auto listed = co_await load_exchange_categories(context);
    if (!listed) co_return std::move(listed).error();
    // Counted before the list is moved into the filter, as the log below reports both the total
    // and what passed.
    const auto total = listed->size();
    const auto categories = filter_exchange_categories(std::move(*listed), allowed_roots);
    products_log.info("CQG product preload exchange/category roots collected",
                      {{"broker_instance", dispatch.broker_instance},
                       {"username", dispatch.username},
                       {"total_exchange_categories", std::to_string(total)},
                       {"exchange_categories_loaded", std::to_string(categories.size())},
                       {"allowed_roots", json::write_text(allowed_roots)}});
    std::vector<Product> all;
    std::vector<Product> pending;
    for (const auto& category : categories) {
        auto products = co_await load_category_products(context, category);
        // One failed category fails the whole load: batches already published stay published, and
        // no complete event follows them.
        if (!products) co_return std::move(products).error();
        // Products without a code are skipped here but still published and returned.
        for (const auto& product : *products)
            if (auto code = product_code_of(product)) context.routes.update_category_id(*code, category.category_id);
        // The copy into `pending` must come before the move into `all`, which leaves the elements
        // of `products` moved from.
        pending.insert(pending.end(), products->begin(), products->end());
        std::ranges::move(*products, std::back_inserter(all));
        publish_product_batches(subject, context.client, pending, false);
    }
    auto result = dedupe_products(std::move(all));
    // Only the remainder not yet sent is deduplicated here, while `result` is deduplicated across
    // the categories loaded.
    pending = dedupe_products(std::move(pending));
    publish_product_batches(subject, context.client, pending, true);
    products_log.info("CQG product preload completed", {{"broker_instance", dispatch.broker_instance},
                                                        {"username", dispatch.username},
                                                        {"loaded_products", std::to_string(result.size())}});
    co_return result;
}

}  // namespace ostrel::adapters::cqg
