// A wire table that leaves out an enumerator does not compile.

#include "shared/json/codec.hpp"

namespace sample {

enum class Side : unsigned char { buy, sell, cross };

#ifdef VK_WELL_FORMED
constexpr vozira_shared::json::EnumTable<Side, 3> wire_table(Side) { return {"Side", {"buy", "sell", "cross"}, {}}; }
#else
constexpr vozira_shared::json::EnumTable<Side, 2> wire_table(Side) { return {"Side", {"buy", "sell"}, {}}; }
#endif

}  // namespace sample

std::string written() { return vozira_shared::json::write_text(sample::Side::buy); }
