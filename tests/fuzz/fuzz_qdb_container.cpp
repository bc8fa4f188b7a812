// Opens arbitrary bytes as a mailbox file and reads every item, with and
// without a password prompt answer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "fuzz-qdb-XXXXXX").string();
    return std::string(::mkdtemp(t.data()));
  }();
  const std::string path = dir + "/input.pvm";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  using namespace parlivo::store;
  TQDB db;
  db.SetSaveOnClose(false);  // the input is never rewritten
  db.OnDemandPassword = [](TQDB&, std::string& pw) { pw = "pw"; };
  try {
    db.SetFileName(path);
  } catch (const EQDBError&) {
    return 0;
  }
  std::string out;
  std::vector<std::string> keys;
  db.GetKeys(keys);
  for (int i = 0; i < db.Count() && i < 64; ++i) {
    try {
      db.SetItemIndex(i);
      db.GetPrefix(out, 16);
      // In-place reads of the mapped file, then the record readers on top.
      std::string scratch;
      volatile size_t seen = db.GetView(scratch, 16).size() + db.GetView(scratch).size();
      (void)seen;
      parlivo::store::cPV3Message msg;
      parlivo::store::ReadMessageItem(db, false, msg);
      parlivo::store::ReadMessageItem(db, true, msg);
      db.Get(out);
      db.FindKey(db.Key());
    } catch (const EQDBError&) {
    }
  }
  try {
    db.GetAdministrativeItem("QDBCaseSensitive", out);
  } catch (const EQDBError&) {
  }
  return 0;
}
