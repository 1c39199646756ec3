#pragma once
// ProductMetadataManager: the product catalogue as the pages read it. In mode `vj` an empty
// catalogue is loaded first through the first connected CQG connection, and emptied when
// no CQG connection is live.

#include "desktop/domain/metadata_dm/metadata_dtos.hpp"
#include "desktop/services/metadata_services/metadata_deps.hpp"

namespace vozira_kelvo::services::metadata_services {

class ProductMetadataManager {
public:
    explicit ProductMetadataManager(MetadataDeps deps) : deps_(deps) {}

    // The mode read's error, or in mode `vj` the product load's; the state is left as it was.
    Task<domain::metadata_dm::MetadataSnapshot> metadata_snapshot();

private:
    MetadataDeps deps_;
};

}  // namespace vozira_kelvo::services::metadata_services
