// The reads and writes of the TLS kind of WsStream, instantiated here only.
#include <boost/beast/websocket/ssl.hpp>

#include "workers/ostrel/ws/beast_ws_stream.hpp"

namespace ostrel::ws::detail {

template class BeastWsStream<TlsLayer>;

}  // namespace ostrel::ws::detail
