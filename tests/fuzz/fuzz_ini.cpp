// Settings files are edited by hand: any bytes must load, read and write back.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/util/file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    // TMPDIR (fuzz.sh points it at a memory file system: the writes fsync).
    std::string tmpl = (std::filesystem::temp_directory_path() / "parlivo-fuzz-ini-XXXXXX").string();
    int fd = ::mkstemp(tmpl.data());
    if (fd >= 0) ::close(fd);
    return std::string(tmpl);
  }();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string err;
  parlivo::util::writeFileAtomically(path, bytes, &err);
  // The damage check parlivo-cli makes before it trusts an options file.
  const bool damaged = !parlivo::shell::settingsFileDamage(path).empty();
  if (damaged && bytes.find_first_not_of(" \t\r\n") == std::string::npos)
    __builtin_trap();  // blank text is an empty settings file, never damage
  parlivo::settings::TIniFile ini(path);
  for (const auto& s : ini.readSections()) {
    for (const auto& k : ini.readSection(s)) {
      ini.readInteger(s, k, 0);
      ini.readFloat(s, k, 0);
    }
  }
  ini.writeString("Options", "Key", "value");
  ini.eraseSection("Locations");
  ini.updateFile();
  // What was written must read back the same way.
  parlivo::settings::TIniFile again(path);
  if (again.readString("Options", "Key", "") != "value") __builtin_trap();
  return 0;
}
