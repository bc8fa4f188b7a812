#pragma once
// Moving mail in and out of mailboxes: import of mbox files and .eml
// files, export of a mailbox (or some of its messages) to an mbox file,
// and saving one message as an .eml file.
//
// Imported messages are parsed like fetched mail: attachments are saved to
// the attachments folder, the record is marked read and dated from its
// Date header, messages go in in file order. An import writes the mailbox
// once, at its end (a checkpoint), also when it was stopped or ended at
// damage, so whatever was imported is durable when the call returns true.
//
// Export files and .eml files are written to a temporary file beside the
// target and renamed over it, so an existing file is replaced whole or not
// at all.
//
// The mailboxes are opened through the data module (shared with the rest
// of the program) and released before returning. These functions report
// nothing themselves: every failure is in the result's text for the caller
// to show. GUI thread only (they run the pump between messages).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/shell/pump.h"

namespace parlivo::store {
class TDataMain;
}

namespace parlivo::exchange {

struct ExchangeControl {
  // Called between messages (at most every 50 ms): bytes done and in all
  // (for exports: messages), messages handled so far.
  std::function<void(uint64_t done, uint64_t total, int messages)> progress;
  // Set (from inside the pump) to stop after the current message.
  const bool* stop = nullptr;
  Pump pump;
};

struct ExchangeResult {
  bool ok = false;       // everything that was asked for was done
  bool stopped = false;  // the user stopped it
  int messages = 0;      // messages imported or exported
  // Why it did not all happen (the error, or where an import stopped
  // reading a damaged or truncated file); empty when ok.
  std::string problem;
};

// Imports every message of the mbox file into the mailbox file (created
// when missing). A damaged or truncated file imports the messages before
// the damage; ok is then false and problem names the line and byte where
// reading stopped.
ExchangeResult importMboxFile(store::TDataMain& data, const std::string& mboxPath,
                              const std::string& mailboxPath, const ExchangeControl& control = {});

// Imports .eml files (one message each; a leading mbox envelope line is
// skipped) in the order given. A file that cannot be read is skipped and
// named in problem; the others are imported.
ExchangeResult importEmlFiles(store::TDataMain& data, const std::vector<std::string>& files,
                              const std::string& mailboxPath, const ExchangeControl& control = {});

// Writes the messages of the mailbox with the given keys (all, in key
// order, when keys is empty) to an mbox file (mboxrd). A message that
// cannot be written (a missing attachment file, an unreadable record)
// fails the export and leaves an existing target untouched. Stopping
// writes nothing either.
ExchangeResult exportMbox(store::TDataMain& data, const std::string& mailboxPath,
                          const std::vector<std::string>& keys, const std::string& targetPath,
                          const ExchangeControl& control = {});

// Writes one message as an .eml file (CR LF line ends).
ExchangeResult saveMessageAsEml(store::TDataMain& data, const std::string& mailboxPath,
                                const std::string& key, const std::string& targetPath);

// The bytes of one message from record to Internet form, LF or CR LF.
std::string internetMessageText(const std::vector<std::string>& lines, const char* lineEnd);

}  // namespace parlivo::exchange
