// Group files are edited by hand and copied between machines: any bytes
// must load, the one-pass reader must agree with the settings reader, and a
// contact saved into the file must read back.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/addressbook/auto_complete.h"
#include "core/addressbook/contact.h"
#include "core/settings/ini_file.h"
#include "core/util/file_io.h"

using namespace parlivo::addressbook;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    // TMPDIR (fuzz.sh points it at a memory file system: the writes fsync).
    std::string tmpl = (std::filesystem::temp_directory_path() / "parlivo-fuzz-contacts-XXXXXX").string();
    int fd = ::mkstemp(tmpl.data());
    if (fd >= 0) ::close(fd);
    return std::string(tmpl);
  }();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string err;
  parlivo::util::writeFileAtomically(path, bytes, &err);
  cContactFile fast(path);
  {
    parlivo::settings::TIniFile ini(path);
    auto names = ini.readSections();
    if (names.size() != fast.sections().size()) __builtin_trap();
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] != fast.sections()[i].name) __builtin_trap();
      cContact slow;
      LoadContact(path, names[i], false, slow);
      if (!(slow == cContactFile::contact(fast.sections()[i]))) __builtin_trap();
    }
  }
  buildCompletionList({path});
  cContact c;
  c.Name = "Fuzz [contact] = x";
  c.Email = "f@x";
  c.Notes = bytes.substr(0, 64);
  if (SaveContact(path, c)) {
    cContact back;
    LoadContact(path, c.Name, false, back);
    if (back.Email != "f@x") __builtin_trap();
  }
  return 0;
}
