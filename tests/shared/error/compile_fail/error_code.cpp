// An error code written as a literal that is not in the catalogue does not compile.

#include "shared/error/error_handler.hpp"

vozira_shared::error::ApiError made() {
#ifdef VK_WELL_FORMED
    return vozira_shared::error::ApiError::from_code("IN0001");
#else
    return vozira_shared::error::ApiError::from_code("IN00O1");
#endif
}
