// Calls whose literals are values or built from a constant: not names.
#include "core/settings/ini_file.h"
#include "core/settings/options_catalogue.h"
#include "core/settings/setting_keys.h"

namespace parlivo::demo {

namespace keys = settings::keys;

void clean(settings::TIniFile& ini, const std::string& account, int n) {
  ini.writeString(keys::kOptions, keys::kCAFile, "/etc/ssl/ca.pem");
  ini.writeBool(account, keys::kSMTPAuth, true);
  ini.writeString(account.substr(0, account.find(',')), keys::kName, "a, \"b\"");
  ini.writeInteger(keys::kMainWndMessageList, keys::kColumn + std::to_string(n) + keys::kColumnWidth, 10);
  (void)settings::readOptionString(ini, keys::kMessage, keys::kDefSubject);
  // ini.readString("Options", "in a comment", "");
}

}  // namespace parlivo::demo
