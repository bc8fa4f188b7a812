#pragma once
// Decimal integers in text, read with std::from_chars (no locale, no
// exceptions, no allocation): the one reader of numbers in header fields,
// dates and the program's own header lines.
#include <cstddef>
#include <string_view>

namespace parlivo::util {

// The whole text as an integer with an optional sign ("+5", "-12", "007")
// whose magnitude fits an int. False for anything else (empty, a second
// sign, a blank, a digit run too large); out is then left alone.
bool parseSignedDecimal(std::string_view text, long long& out);

// The run of digits at the start of text, of 1 to maxDigits digits, taken
// off text. False when text does not start with a digit or the run is
// longer (text then unchanged).
bool takeDigits(std::string_view& text, size_t maxDigits, size_t& out);

}  // namespace parlivo::util
