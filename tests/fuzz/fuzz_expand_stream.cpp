// Expands arbitrary bytes as a compressed item stream and as single blocks.
#include <cstdint>
#include <string>
#include <vector>

#include "core/store/qdb_compression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlivo::store;
  std::string out;
  ExpandStream(data, size, out);
  if (out.size() > size * 4112 + 32768) __builtin_trap();  // bounded by the item sizes
  std::vector<uint8_t> block(kQdbBlockSize);
  ExpandBlock(data, size, block.data());
  // Whatever expanded must compress and expand back to itself.
  std::string stream;
  CompressStream(out, stream);
  std::string back;
  if (!ExpandStream(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), back) || back != out)
    __builtin_trap();
  return 0;
}
