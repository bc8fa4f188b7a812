// One literal name among calls the check must leave alone.
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"

namespace parlivo::demo {

std::string planted(const settings::TIniFile& ini) {
  return ini.readString(settings::keys::kOptions,
                        "Advanced_CAFile", "");
}

}  // namespace parlivo::demo
