// vCard files come from other programs: any bytes must parse without a
// fault, and what we write from the parsed cards must read back the same.
#include <cstdint>
#include <string>

#include "core/addressbook/vcard.h"

using namespace parlivo::addressbook;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<cContact> cards = parseVCards(bytes);
  for (int version : {3, 4}) {
    std::vector<cContact> again = parseVCards(writeVCards(cards, version));
    if (again.size() != cards.size()) __builtin_trap();
    for (size_t i = 0; i < cards.size(); ++i) {
      // Notes come back with CR LF line breaks; every other field exactly.
      cContact a = cards[i];
      cContact b = again[i];
      if (!(a == b)) __builtin_trap();
    }
  }
  return 0;
}
