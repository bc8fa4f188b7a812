#pragma once
// Internet date-time (RFC 822 form) to the program's date-time value: days
// since 30 Dec 1899 as a double, time of day as the fraction, local time.
// 0 stands for a missing or unreadable date; nothing here throws.
#include <string>

namespace parlivo::mime {

// "[Day,] D Mon YYYY HH:MM[:SS] ZONE [(comment)]" to local time, or 0. A
// two-digit year takes the current century. Named zones count as GMT.
double ParseInternetDate(const std::string& text);

// Signed day fraction of "+hhmm"/"-hhmm" (0 for names or bad numbers).
// relativeToLocal subtracts the local zone's offset at the local moment
// `localAt` (0: now).
double GetZoneOffset(const std::string& zone, bool relativeToLocal, double localAt = 0);

// Calendar helpers for the date-time value. EncodeDateTime returns false
// for an invalid date or time.
bool encodeDateTime(int year, int month, int day, int hour, int minute, int second, double& out);
void decodeDateTime(double value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& dayOfWeek /* 0 = Sunday */);
// The local date-time now.
double nowLocal();

}  // namespace parlivo::mime
