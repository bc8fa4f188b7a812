// One message of 5,000 attachments all named "a.bin" against one of 5,000
// attachments with distinct names (the same bytes otherwise), each fetched
// by the real retrieval session from a scripted POP3 server into a fresh
// profile. Creating 5,000 files is the physical cost; the ratio shows what
// finding free names adds (1 means nothing: the search is linear).
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "core/mailops/data_main_store.h"
#include "core/mailops/get_mail_session.h"
#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "tests/support/recording_get_mail_view.h"
#include "tests/support/scripted_pop3.h"
#include "tests/support/session_fakes.h"
#include "tests/support/temp_dir.h"

using namespace parlivo;

namespace {

// Builds the whole message in memory. Each part carries the same payload, so the two variants
// differ in the file names alone.
std::string message(int parts, bool sameName) {
  std::string m =
      "From: a@example.org\r\nSubject: many\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  for (int i = 0; i < parts; ++i) {
    // The offset keeps the distinct names equally long: part 7 becomes a100007.bin and part 4999
    // becomes a104999.bin.
    const std::string name = sameName ? "a.bin" : "a" + std::to_string(100000 + i) + ".bin";
    m += "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"" +
         name + "\"\r\n\r\nAAECAwQFBgcICQoL\r\n";
  }
  return m + "--b--\r\n";
}

// Returns the seconds one complete check takes and stores in *files how many attachments reached
// the disk. The profile directory is new on each call, so no file from an earlier run can occupy a
// name.
double fetch(const std::string& text, size_t* files) {
  parlivo::testing::TempDir profile;
  std::filesystem::create_directories(profile.path() + "Mail");
  std::filesystem::create_directories(profile.path() + "Attachments");
  settings::TIniFile opts(profile.file("PV35_Options.ini"));
  opts.writeString("Locations", "Mail", profile.path() + "Mail/");
  opts.writeString("Locations", "Attachments", profile.path() + "Attachments/");
  // Written out before loadPaths runs, so that the locations are on disk when the paths are
  // loaded.
  opts.updateFile();
  shell::setUserKeyPath(profile.file("user.key"));
  shell::loadPaths(profile.path());
  parlivo::testing::ScriptedPop3 server({{"U1", text}});
  // Needs both steps above: the accounts file's path comes from the loaded paths, and the port is
  // known once the server exists.
  settings::TIniFile acc(shell::paths().AccountsFile);
  acc.writeString("Work", "POP3Server", "127.0.0.1");
  acc.writeInteger("Work", "POP3Port", server.port());
  acc.writeString("Work", "UserID", "joe");
  acc.writeString("Work", "Password", shell::ScrambleText("pw"));
  acc.updateFile();
  store::TDataMain data;
  testing::RecordingGetMailView view;
  testing::QueueTimers timers;
  // The clock starts here, which leaves the profile, the server and the accounts out of the
  // measurement.
  const auto t0 = std::chrono::steady_clock::now();
  {
    mailops::DataMainStore store(data);
    mailops::TGetMailSession session(view, timers, store, nullptr);
    session.BeginMailCheck("", {});
    // Runs the work queued by BeginMailCheck on the spot; no event loop is involved.
    timers.runAll();
    session.closeRequested();
  }
  // Errors are only printed here. A check that saved too little is caught by the file count in
  // main().
  for (const std::string& e : view.errors) std::fprintf(stderr, "error: %s\n", e.c_str());
  // The session and its store adapter have left scope by now, and closing the mailboxes still
  // counts towards the time.
  data.CloseAllMailboxes();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  *files = 0;
  for (const auto& e : std::filesystem::directory_iterator(profile.path() + "Attachments"))
    *files += e.is_regular_file();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int parts = argc > 1 ? std::atoi(argv[1]) : 5000;
  size_t sameFiles = 0, distinctFiles = 0;
  double same = 1e9, distinct = 1e9;
  // The two variants take turns, so a slow spell of the machine is likely to touch both, and the
  // fastest of three rounds is kept for each.
  for (int round = 0; round < 3; ++round) {
    same = std::min(same, fetch(message(parts, true), &sameFiles));
    distinct = std::min(distinct, fetch(message(parts, false), &distinctFiles));
  }
  // A fetch that lost attachments would look fast, so no figures are printed unless every part
  // became a file.
  if (sameFiles != static_cast<size_t>(parts) || distinctFiles != static_cast<size_t>(parts)) {
    std::fprintf(stderr, "expected %d files each, got %zu and %zu\n", parts, sameFiles, distinctFiles);
    return 1;
  }
  std::printf("BENCH attachments_same_name_time %.3f s\n", same);
  std::printf("BENCH attachments_distinct_names_time %.3f s\n", distinct);
  std::printf("BENCH attachments_same_vs_distinct_names %.3f x\n", same / distinct);
  return 0;
}
