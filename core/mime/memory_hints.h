#pragma once
// A hint for large, short-lived buffers (a received message, an encoded or
// decoded attachment): ask the kernel to back them with huge pages, so
// filling tens of megabytes costs a few page faults instead of thousands.
// Only a hint: failures are ignored and the contents are untouched.
#include <cstddef>

namespace parlivo::mime {

// Buffers below this size are left alone.
inline constexpr size_t kLargeBufferBytes = 4u * 1024 * 1024;

// Applies the hint to the whole 2 MB pages inside [data, data + size).
void adviseLargeBuffer(void* data, size_t size);

}  // namespace parlivo::mime
