#pragma once
// UserGuidesService: answers the pages' guide reader with every guide beside the program.

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/persistence/general_repo/user_guides_repo.hpp"
#include "shared/error/error_handler.hpp"

namespace vozira_kelvo::services::general_services {

class UserGuidesService {
public:
    explicit UserGuidesService(const app::AppPaths& paths) : paths_(paths) {}

    // Never fails: what cannot be read is left out, and no guide at all is an empty map.
    vozira_shared::Result<infra::persistence::GuideFiles, vozira_shared::error::ApiError> get_user_guides_files()
        const {
        return infra::persistence::list_user_guides(paths_);
    }

private:
    const app::AppPaths& paths_;
};

}  // namespace vozira_kelvo::services::general_services
