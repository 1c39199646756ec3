#pragma once
// The signed-in session. The sign-in service fills it.

namespace vozira_kelvo::state {

struct SessionState {};  // no signed-in session, no broker-instance sessions

}  // namespace vozira_kelvo::state
