// Lists arbitrary bytes stored as the one item of a mailbox and checks that
// the row read straight from the item's head is the row the record reader
// gives, and that the listing refuses exactly the records it refuses.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "core/view/message_rows.h"

namespace {

const std::string& mailboxPath() {
  static const std::string path = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "parlivo_fuzz_rows_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) __builtin_trap();
    return tmpl + "/Fuzz.pvm";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlivo;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::error_code ec;
  std::filesystem::remove(mailboxPath(), ec);
  store::TQDB db;
  db.setFileName(mailboxPath());
  db.Add(bytes, "PV35Msg_1");
  store::cPV3Message msg;
  const bool reads = store::ReadMessageItem(std::string_view(bytes), false, msg);
  for (const bool recipients : {false, true}) {
    for (const bool full : {false, true}) {
      std::vector<view::cMessageRow> rows;
      const view::cListResult r = view::listMailboxRows(db, recipients, full, rows);
      if (!reads) {
        if (r.failedPosition != 0 || !rows.empty()) __builtin_trap();
        continue;
      }
      if (r.failedPosition != -1 || rows.size() != 1) __builtin_trap();
      const view::cMessageRow want = view::makeMessageRow(msg, "PV35Msg_1", recipients, full);
      const view::cMessageRow& got = rows[0];
      const bool sameDate =
          got.DateTime == want.DateTime || (got.DateTime != got.DateTime && want.DateTime != want.DateTime);
      if (got.Subject != want.Subject || got.FromText != want.FromText || got.Account != want.Account ||
          got.Key != want.Key || !sameDate || got.HasAttachments != want.HasAttachments ||
          got.IsHTML != want.IsHTML || got.Icon != want.Icon || r.unread != (msg.IsRead ? 0 : 1))
        __builtin_trap();
    }
  }
  db.Close();
  return 0;
}
