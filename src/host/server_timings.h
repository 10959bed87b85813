// How long admission and a viewer's channels may wait. Tests shorten them.
#pragma once

#include <cstdint>

namespace tvx {

struct ServerTimings {
  std::uint32_t admissionTimeoutMs = 5000;  // receive and send time-out while greeting
  std::uint32_t secondChannelMs = 12000;    // a viewer whose other channel never comes is dropped
  std::uint32_t sendTimeoutMs = 15000;      // an admitted viewer's channels
};

}  // namespace tvx
