#include "core/util/decimal.h"

#include <charconv>
#include <climits>
#include <system_error>

namespace parlivo::util {

bool parseSignedDecimal(std::string_view text, long long& out) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars takes a '-' of its own for signed types; only digits may follow the sign.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  unsigned long long value = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || at != end || value > static_cast<unsigned long long>(INT_MAX)) return false;
  out = negative ? -static_cast<long long>(value) : static_cast<long long>(value);
  return true;
}

bool takeDigits(std::string_view& text, size_t maxDigits, size_t& out) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  size_t value = 0;
  const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  const size_t digits = static_cast<size_t>(at - text.data());
  // A run too large for size_t (out of range) is refused whatever its length.
  if (ec != std::errc() || digits > maxDigits) return false;
  out = value;
  text.remove_prefix(digits);
  return true;
}

}  // namespace parlivo::util
