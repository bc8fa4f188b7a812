// RFC 822 date-times to the program's local date-time value.
#include "core/mime/internet_date.h"

#include <climits>
#include <cmath>
#include <ctime>
#include <vector>

#include "core/mime/wyb_util.h"
#include "core/util/decimal.h"

namespace parlivo::mime {

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the previous year and the leap
  // day falls at the end.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // (153 * mp + 2) / 5 is the number of days before month mp, with March as 0: April gives 155 / 5
  // = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
  // For 1970-01-01 itself era is 4 and doe 135080, so the result is 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same March-based years; the last line moves January and
// February back into the next calendar year.
void civilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

// 1899-12-30 is day 0; 1970-01-01 is day 25569.
constexpr long long kUnixEpochDay = 25569;

bool isLeap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Offset of "+hhmm"/"-hhmm" in minutes east of Greenwich; 0 otherwise.
int zoneMinutes(const std::string& zone) {
  // Five characters hold the sign, hours and minutes; anything after them is ignored. "-0530"
  // gives 5 * 60 + 30 = 330 and returns -330.
  const std::string z = Trim(zone).substr(0, 5);
  if (z.empty() || (z[0] != '+' && z[0] != '-')) return 0;
  long long h, m;
  if (!util::parseSignedDecimal(z.substr(1, 2), h) ||
      !util::parseSignedDecimal(z.size() > 3 ? z.substr(3, 2) : std::string(), m))
    return 0;
  if (h < 0 || h > 23 || m < 0 || m > 59) return 0;
  const int minutes = static_cast<int>(h * 60 + m);
  return z[0] == '-' ? -minutes : minutes;
}

// Minutes east of Greenwich of the local zone at a UTC instant.
int localMinutesAtUtc(double utcValue) {
  // Day fractions are rarely exact in binary, so the value is rounded to the nearest second
  // instead of truncated.
  const double secs = std::floor((utcValue - kUnixEpochDay) * 86400.0 + 0.5);
  // The negated form also catches NaN, for which both comparisons are false. Converting such a
  // value to time_t would be undefined.
  if (!(secs > -1e15 && secs < 1e15)) return 0;
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return static_cast<int>(tm.tm_gmtoff / 60);
}

}  // namespace

bool encodeDateTime(int year, int month, int day, int hour, int minute, int second, double& out) {
  static const int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes kDaysIn. On failure out is left untouched.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const int dim = kDaysIn[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
  if (day > dim || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return false;
  const long long days =
      daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kUnixEpochDay;
  // 1970-01-01 18:00 gives 25569 + 0.75 = 25569.75.
  out = static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
  return true;
}

// Fills all fields for any input; a value outside the supported range, or not finite, reads as
// 1899-12-30 00:00:00.
void decodeDateTime(double value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& dayOfWeek) {
  if (!std::isfinite(value) || value < -693593.0 || value > 2958466.0) value = 0;  // outside 1..9999
  // Milliseconds rounded, then whole seconds: 14:03:09.9996 reads 14:03:10.
  long long ms = static_cast<long long>(std::floor(value * 86400000.0 + 0.5));
  // Rounds towards the earlier day so that the time of day is never negative: -0.25 is day -1 plus
  // 18 hours, 1899-12-29 18:00.
  long long days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  long long msOfDay = ms - days * 86400000;
  const long long secs = msOfDay / 1000;
  hour = static_cast<int>(secs / 3600);
  minute = static_cast<int>(secs / 60 % 60);
  second = static_cast<int>(secs % 60);
  civilFromDays(days - kUnixEpochDay, year, month, day);
  // 1899-12-30 was a Saturday.
  dayOfWeek = static_cast<int>(((days % 7) + 7 + 6) % 7);
}

double nowLocal() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  double out = 0;
  // A leap second can report 60, which encodeDateTime would refuse, so it is lowered to 59.
  encodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                 tm.tm_sec > 59 ? 59 : tm.tm_sec, out);
  return out;
}

// With relativeToLocal the result is the difference of two offsets: "+0200" against a local
// "+0100" is 60 minutes, 60 / 1440 of a day.
double GetZoneOffset(const std::string& zone, bool relativeToLocal, double localAt) {
  int minutes = zoneMinutes(zone);
  if (relativeToLocal) {
    const std::string local = localAt == 0 ? GetZoneText() : getZoneTextAt(localAt);
    minutes -= zoneMinutes(local);
  }
  return minutes / 1440.0;
}

// Strips the day name and the comment, splits the rest at blanks, checks each word, then goes from
// the sender's zone through UTC to local time. Each unreadable part ends the parse with 0.
double ParseInternetDate(const std::string& text) {
  std::string s = text;
  const size_t comma = s.find(',');
  if (comma != std::string::npos) s = s.substr(comma + 1);
  const size_t paren = s.find('(');
  if (paren != std::string::npos) s.resize(paren);
  s = upperAscii(Trim(s));
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size() && words.size() < 6) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) words.push_back(s.substr(i, j - i));
    i = j;
  }
  if (words.size() < 5) return 0;  // fewer than 4 words, or no zone word
  long long day = 0, year = 0, h = 0, m = 0, sec = 0;
  if (!util::parseSignedDecimal(words[0], day)) return 0;
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The text was upper-cased above, so "MAR" is turned into "Mar" to match the table.
  std::string mon = words[1];
  for (size_t k = 1; k < mon.size(); ++k)
    if (mon[k] >= 'A' && mon[k] <= 'Z') mon[k] = static_cast<char>(mon[k] + 32);
  int month = 0;
  for (int k = 0; k < 12; ++k)
    if (mon == kMonths[k]) month = k + 1;
  if (month == 0) return 0;
  if (!util::parseSignedDecimal(words[2], year)) return 0;
  if (year < 100) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Integer division keeps only the century: in a year 20xx, 24 becomes 2024.
    year += (tm.tm_year + 1900) / 100 * 100;
  }
  // HH:MM:SS, or HH:MM: the seconds are optional in an Internet date.
  const std::string& t = words[3];
  const bool withSeconds = t.size() >= 8;
  // The length tests come first, so the substr positions 3 and 6 always lie inside the word.
  if ((!withSeconds && !(t.size() == 5 && t[2] == ':')) || !util::parseSignedDecimal(t.substr(0, 2), h) ||
      !util::parseSignedDecimal(t.substr(3, 2), m) ||
      (withSeconds && !util::parseSignedDecimal(t.substr(6, 2), sec)))
    return 0;
  // Month lengths are left to encodeDateTime: 31 Apr passes here and is refused there.
  if (day > 31 || year > 9999 || h > 23 || m > 59 || sec > 59) return 0;
  double value;
  if (!encodeDateTime(static_cast<int>(year), month, static_cast<int>(day), static_cast<int>(h),
                      static_cast<int>(m), static_cast<int>(sec), value))
    return 0;
  // The local zone is taken at the moment in question, so a summer date
  // read in winter still gets the summer offset.
  const double utc = value - zoneMinutes(words[4]) / 1440.0;
  return utc + localMinutesAtUtc(utc) / 1440.0;
}

}  // namespace parlivo::mime
