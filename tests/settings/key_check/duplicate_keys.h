/*
 * Declares setting section names as string constants in which exactly one text, "Signatures",
 * occurs twice, so a search for repeated values has a single pair to report.
 */
#pragma once
// A catalogue with one value under two names.
namespace parlivo::settings::keys {
inline constexpr const char* kOptions = "Options";
inline constexpr const char* kMessage = "Message";
inline constexpr const char* kReplying = "Replying";
inline constexpr const char* kSounds = "Sounds";
inline constexpr const char* kLocations = "Locations";
inline constexpr const char* kLogging = "Logging";
inline constexpr const char* kPrinting = "Printing";
inline constexpr const char* kOffline = "Offline";
inline constexpr const char* kAccounts = "Accounts";
inline constexpr const char* kSignatures = "Signatures";
// C++ accepts this, as only the constant names must differ.
inline constexpr const char* kLocSignatures = "Signatures";
}  // namespace parlivo::settings::keys
