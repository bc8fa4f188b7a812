// Driver of the sending benchmark.
//
//   bench_send_unsent prepare PROFILE COUNT PORT EMLDIR [CAFILE]
//     makes a profile with one account on 127.0.0.1:PORT (with CAFILE: over
//     STARTTLS, that CA trusted) and COUNT messages of
//     mixed, realistic sizes in its Unsent mailbox, and writes each message's
//     Internet form (the bytes our writer sends) to EMLDIR/NNNNNN.eml for the
//     peer;
//   bench_send_unsent send PROFILE
//     sends every unsent message of the profile the way parlivo-cli does and
//     prints "sent N of M"; exits 0 only when all went out and were filed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "core/mailops/send_mail_session.h"
#include "core/mailops/send_mail_session_headless.h"
#include "core/mime/wyb_msg.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/transport/wyb_smtp.h"

using namespace parlivo;

namespace {

std::string word(std::mt19937& rng) {
  static const char* words[] = {"the",     "report", "meeting", "schedule", "please", "review", "attached",
                                "project", "budget", "thanks",  "regards",  "update", "friday", "customer",
                                "invoice", "draft",  "notes",   "question", "team",   "office"};
  return words[rng() % (sizeof words / sizeof *words)];
}

// Body sizes spread like ordinary mail: mostly a few KB, some tens of KB.
std::vector<std::string> body(std::mt19937& rng) {
  std::lognormal_distribution<double> size(8.3, 0.9);  // median about 4 KB
  const size_t target = std::min<size_t>(static_cast<size_t>(size(rng)), 200000);
  std::vector<std::string> lines;
  size_t total = 0;
  while (total < target) {
    std::string line;
    while (line.size() < 68) line += (line.empty() ? "" : " ") + word(rng);
    total += line.size() + 2;
    lines.push_back(std::move(line));
  }
  return lines;
}

int prepare(const std::string& profile, int count, const std::string& port, const std::string& emlDir,
            const std::string& caFile) {
  namespace fs = std::filesystem;
  const std::string mail = profile + "/Mail/";
  fs::create_directories(mail);
  fs::create_directories(emlDir);
  {
    settings::TIniFile opt(profile + "/PV35_Options.ini");
    opt.writeString("Locations", "Mail", mail);
    if (!caFile.empty()) opt.writeString("Options", "Advanced_CAFile", caFile);
    opt.updateFile();
    settings::TIniFile acc(profile + "/PV35_Accounts.ini");
    acc.writeString("Bench", "Email", "me@example.org");
    acc.writeString("Bench", "SMTPServer", "127.0.0.1");
    acc.writeString("Bench", "SMTPPort", port);
    acc.writeString("Bench", "SMTPSecurity", caFile.empty() ? "0" : "1");
    acc.updateFile();
  }
  shell::loadPaths(profile);
  store::TDataMain data;
  mailops::DataMainMailStore store(data);
  store::TQDB* unsent = store.OpenMailbox(store.unsentMailboxPath(), "bench");
  if (!unsent) return 1;
  std::mt19937 rng(20261223);
  transport::TWybSMTP writer;
  for (int i = 0; i < count; ++i) {
    store::cPV3Message m;
    m.AccountName = "Bench";
    m.From = "Me <me@example.org>";
    m.To = "You <you@example.org>";
    m.Subject = "Bench message " + std::to_string(i) + " about the " + word(rng) + " " + word(rng);
    m.BodyLines = body(rng);
    std::string key;
    if (!store.AddMessage(*unsent, m, key)) return 1;
    auto msg = mailops::BuildOutgoingMessage(m);
    std::ofstream out(emlDir + "/" + std::string(6 - std::min<size_t>(6, std::to_string(i).size()), '0') +
                          std::to_string(i) + ".eml",
                      std::ios::binary);
    for (const auto& line : writer.BuildMessageLines(*msg)) out << line << "\r\n";
  }
  store.checkpointMailbox(*unsent);
  store.ReleaseMailbox(unsent);
  data.CloseAllMailboxes();
  return 0;
}

int send(const std::string& profile) {
  shell::loadPaths(profile);
  store::TDataMain data;
  mailops::DataMainMailStore store(data);
  const auto result = mailops::sendUnsentHeadless(store);
  data.CloseAllMailboxes();
  std::cout << "sent " << result.sent << " of " << result.queued << "\n";
  for (const auto& e : result.errors) std::cerr << e << "\n";
  return result.ok() && result.anyMessage ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "prepare" && (argc == 6 || argc == 7))
    return prepare(argv[2], std::stoi(argv[3]), argv[4], argv[5], argc == 7 ? argv[6] : "");
  if (mode == "send" && argc == 3) return send(argv[2]);
  std::cerr << "usage: bench_send_unsent prepare PROFILE COUNT PORT EMLDIR | send PROFILE\n";
  return 2;
}
