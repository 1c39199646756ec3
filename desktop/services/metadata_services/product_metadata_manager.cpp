/*
 * Gives the product catalogue as a snapshot of the shared product state, loading it first when the
 * mode and the state call for it. In zelk mode the state is returned as it stands; otherwise it
 * depends on a connected CQG connection.
 */
#include "desktop/services/metadata_services/product_metadata_manager.hpp"

#include "desktop/services/broker_services/connection_event_listeners.hpp"

namespace vozira_kelvo::services::metadata_services {

Task<domain::metadata_dm::MetadataSnapshot> ProductMetadataManager::metadata_snapshot() {
    auto mode = deps_.config.get_mode();
    if (!mode) co_return std::move(mode).error();
    if (config_services::is_zelk_mode(*mode)) co_return deps_.products.snapshot();
    const auto serving = domain::broker_dm::first_connected_cqg(deps_.connections.all_records());
    if (!serving) {
        deps_.products.clear();
        co_return deps_.products.snapshot();
    }
    auto snapshot = deps_.products.snapshot();
    // A load starts only for a catalogue that is empty and marked complete. An empty one still
    // loading is returned as it is, so this call adds no second load.
    if (!snapshot.products.empty() || !snapshot.loading_complete) co_return snapshot;
    auto loaded = co_await deps_.runtimes.load_products_scoped(serving->connection_id, mode->cqg_preload_roots);
    if (!loaded) co_return std::move(loaded).error();
    broker_services::merge_products_into_global_metadata(deps_.products, *loaded);
    // Taken afresh, because the snapshot above predates the merge.
    co_return deps_.products.snapshot();
}

}  // namespace vozira_kelvo::services::metadata_services
