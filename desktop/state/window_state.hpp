#pragma once
// The window order. The window services fill it.

namespace vozira_kelvo::state {

struct WindowOrderState {};    // no windows, nothing pending, empty focus queue

}  // namespace vozira_kelvo::state
