#pragma once
// The value-or-error type of every fallible operation, under the worker's own namespace.

#include "shared/utils/result.hpp"

namespace ostrel {
using vozira_shared::Result;
}  // namespace ostrel
