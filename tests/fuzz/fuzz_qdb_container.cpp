// Opens arbitrary bytes as a mailbox file and reads every item, with and
// without a password prompt answer; then commits one new item onto what
// opened (over whatever tail follows its index) and checks that the file
// opens again with that item and the same number of others.
#include <unistd.h>

#include <algorithm>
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
  db.setSaveOnClose(false);  // the input is never rewritten
  db.OnDemandPassword = [](TQDB&, std::string& pw) { pw = "pw"; };
  try {
    db.setFileName(path);
  } catch (const EQDBError&) {
    return 0;
  }
  std::string out;
  std::vector<std::string> keys;
  db.GetKeys(keys);
  for (int i = 0; i < db.Count() && i < 64; ++i) {
    try {
      db.setItemIndex(i);
      db.getPrefix(out, 16);
      // In-place reads of the mapped file, then the record readers on top.
      std::string scratch;
      volatile size_t seen = db.getView(scratch, 16).size() + db.getView(scratch).size();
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
    db.getAdministrativeItem("QDBCaseSensitive", out);
  } catch (const EQDBError&) {
  }
  const int count = db.Count();
  const std::string password = db.Password();
  db.Close();

  TQDB writer;
  writer.setPassword(password);
  try {
    writer.setFileName(path);
    // Search can miss a key in a file whose index is out of order; the
    // walk of the keys cannot, and a second "zzfuzz" would make the check
    // below read the old one.
    if (writer.FindKey("zzfuzz") || std::find(keys.begin(), keys.end(), "zzfuzz") != keys.end()) return 0;
    writer.Add("appended by the fuzzer", "zzfuzz");
    writer.Close();
  } catch (const EQDBError&) {
    return 0;  // a damaged item the commit had to copy
  }
  TQDB again;
  again.setSaveOnClose(false);
  again.setPassword(password);
  again.setFileName(path);  // must open: a failure here is a finding
  if (again.Count() != count + 1) __builtin_trap();
  // By walking, not by search: a file whose records are out of order keeps
  // them so, and search may miss there.
  bool found = false;
  for (int i = 0; i < again.Count() && !found; ++i) {
    again.setItemIndex(i);
    if (again.Key() != "zzfuzz") continue;
    try {
      again.Get(out);
      found = out == "appended by the fuzzer";
    } catch (const EQDBError&) {
    }
  }
  if (!found) __builtin_trap();
  return 0;
}
