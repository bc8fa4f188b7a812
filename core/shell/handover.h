#pragma once
// Hand-over between a second start and the running instance, and the
// registration as the desktop's mailto: handler.
//
// The running instance listens on a local socket whose name comes from the
// user id and the profile folder (one instance per profile). A second start
// connects, writes the requests as decimal numbers, one per line, and exits:
//   3022  check mail now
//   3017  a new-message request waits in PV35_TempInfo.ini (section "Info",
//         keys "MailTo", "Subject", "AttachedFile")
#include <string>

#include "core/shell/startup.h"

namespace parlivo::shell {

inline constexpr int kRequestNewMessage = 3017;
inline constexpr int kRequestCheckMail = 3022;

// "parlivo-<uid>-<16 hex digits of a hash of the profile folder>".
std::string instanceSocketName(const std::string& profileFolder);

// The requests a second start sends, in order (3022 before 3017), and the
// hand-over file it writes first when a new message is asked for. Returns
// the request lines to send ("3022\n3017\n", possibly empty).
std::string prepareHandOver(const StartupRequest& req, const std::string& tempInfoFile);

struct HandOverMessage {
  std::string MailTo, Subject, AttachedFile;
};
// Reads the hand-over file (empty values when it cannot be read) and deletes it.
HandOverMessage takeHandOverFile(const std::string& tempInfoFile);

// Parses one request line; 0 for anything that is not a known request.
int parseRequestLine(const std::string& line);

// --- mail-client registration (desktop entries and xdg-mime) ---

inline constexpr const char* kDesktopEntryName = "parlivo.desktop";
inline constexpr const char* kAttachEntryName = "parlivo-attach.desktop";

// $XDG_DATA_HOME/applications/ (default ~/.local/share/applications/).
std::string applicationsFolder();

// The desktop entry that names the running program as the mailto: handler.
std::string mailtoDesktopEntry(const std::string& executable);
// "Parlivo (attach file)": starts a new message with the file attached.
std::string attachDesktopEntry(const std::string& executable);

// The desktop entry xdg-mime (or mimeapps.list) names for mailto: links,
// empty when none.
std::string currentMailtoHandler();

// Whether Parlivo is the mailto: handler: the handler is our entry and the
// entry starts this executable.
bool isRegisteredMailClient(const std::string& executable);

// Writes both desktop entries and makes ours the mailto: handler
// (xdg-mime default, or mimeapps.list when xdg-mime is missing). False with
// *error set when a step fails; the remaining steps are then not done.
bool registerMailClient(const std::string& executable, std::string* error);

}  // namespace parlivo::shell
