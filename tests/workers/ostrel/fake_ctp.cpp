// A stand-in for CTP's data-collection library in the device-data tests. Its answer is
// set through the environment at each call: FAKE_CTP_STATUS (default 0), FAKE_CTP_LEN
// (default 64); the bytes are a repeated "VOZIRA-TEST", never more than the buffer holds.

#include <algorithm>
#include <cstdlib>
#include <string_view>

#ifdef FAKE_CTP_WITHOUT_ENTRY
extern "C" int unrelated_function() { return 0; }
#else
namespace {
int env_int(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}
}  // namespace

extern "C" int CTP_GetSystemInfo(char* buffer, int& length) {
    constexpr std::string_view fill = "VOZIRA-TEST";
    int reported = env_int("FAKE_CTP_LEN", 64);
    int written = std::clamp(reported, 0, std::min(length, 4096));
    for (int i = 0; i < written; ++i) buffer[i] = fill[static_cast<std::size_t>(i) % fill.size()];
    length = reported;
    return env_int("FAKE_CTP_STATUS", 0);
}
#endif
