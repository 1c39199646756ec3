#pragma once
// How every Zelk request handler answers: the worker's acknowledgement helpers.

#include "workers/ostrel/service/ack_reply.hpp"

namespace ostrel::adapters::zelk {

using service::error_ack;
using service::ok_ack;
using service::send_ack;

}  // namespace ostrel::adapters::zelk
