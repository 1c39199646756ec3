// The reads and writes of the plain TCP kind of WsStream, instantiated here only.
#include "workers/ostrel/ws/beast_ws_stream.hpp"

namespace ostrel::ws::detail {

template class BeastWsStream<PlainLayer>;

}  // namespace ostrel::ws::detail
