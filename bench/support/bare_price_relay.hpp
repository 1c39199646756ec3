#pragma once
// The bare relay the worker's Zelk session is measured against: a Beast read loop that
// publishes each frame with libnats at once, nothing in between.

#include <nats/nats.h>

#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared/nats/nats_client/client.hpp"

namespace vk_bench {

// A connection whose publishes go on the wire at once, as the session puts its events on
// the wire after each gathering: a buffered one would hold each frame for libnats's
// millisecond flusher, a floor the session does not have.
inline natsConnection* connect_sending_at_once(const std::string& url) {
    natsOptions* options = nullptr;
    natsConnection* nc = nullptr;
    bool connected = natsOptions_Create(&options) == NATS_OK && natsOptions_SetURL(options, url.c_str()) == NATS_OK &&
                     natsOptions_SetSendAsap(options, true) == NATS_OK && natsConnection_Connect(&nc, options) == NATS_OK;
    natsOptions_Destroy(options);
    if (!connected) throw std::runtime_error("no NATS");
    return nc;
}

// The worker's own client options: each event is sent with its publish, as the relay's
// connection sends each frame.
inline vozira_shared::nats::ClientOptions worker_client_options() {
    vozira_shared::nats::ClientOptions options;
    options.events_at_once = true;
    return options;
}

// When each frame was read and when it was published, in milliseconds since the epoch.
struct RelayMarks {
    std::vector<double> read_ms;
    std::vector<double> published_ms;
};

inline double epoch_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Reads `frames` frames from the WebSocket `ws` and publishes each on `subject` as it
// comes; notes the times in `marks` when given.
template <class Stream>
void relay_frames(Stream& ws, natsConnection* nc, const std::string& subject, int frames, RelayMarks* marks = nullptr) {
    boost::beast::flat_buffer buffer;
    for (int i = 0; i < frames; ++i) {
        buffer.consume(buffer.size());
        ws.read(buffer);
        if (marks) marks->read_ms.push_back(epoch_ms());
        auto data = buffer.data();
        natsConnection_Publish(nc, subject.c_str(), data.data(), static_cast<int>(data.size()));
        if (marks) marks->published_ms.push_back(epoch_ms());
    }
}

}  // namespace vk_bench
