#pragma once
// The event pump: long, blocking core operations call it at least every
// 50 ms while they wait and between steps, so the window toolkit can run
// pending events (a Stop button, a window close). Handlers that run inside
// the pump only set flags that the running operation tests.
#include <functional>

namespace parlivo {

using Pump = std::function<void()>;

// Calls the pump when one is set.
inline void runPump(const Pump& pump) {
  if (pump) pump();
}

}  // namespace parlivo
