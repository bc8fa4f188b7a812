#include "core/compose/templates.h"

#include "core/compose/compose_keys.h"
#include "core/compose/signatures.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::compose {

using settings::TIniFile;

std::string focusControlOfItem(long long item) {
  static const char* const kControls[] = {kFocusBody, kFocusSubject, kFocusTo, kFocusCC, kFocusBCC};
  if (item < 0 || item >= kFocusItemCount) return {};
  return kControls[item];
}

std::vector<std::string> templateNames() { return TIniFile(shell::paths().TemplatesFile).ReadSections(); }

cMessageTemplate loadTemplate(const std::string& name) {
  TIniFile ini(shell::paths().TemplatesFile);
  cMessageTemplate t;
  t.Subject = ini.ReadString(name, keys::kSubject, "");
  t.To = ini.ReadString(name, keys::kTo, "");
  t.CC = ini.ReadString(name, keys::kCC, "");
  t.BCC = ini.ReadString(name, keys::kBCC, "");
  t.Signature = ini.ReadString(name, keys::kSignature, "");
  t.Account = ini.ReadString(name, keys::kAccount, "");
  t.TextFile = ini.ReadString(name, keys::kTextFile, "");
  t.FocusedItem = static_cast<int>(ini.ReadInteger(name, keys::kFocusedItem, 0));
  return t;
}

bool saveTemplate(const std::string& name, const cMessageTemplate& t) {
  TIniFile ini(shell::paths().TemplatesFile);
  ini.WriteString(name, keys::kSubject, t.Subject);
  ini.WriteString(name, keys::kTo, t.To);
  ini.WriteString(name, keys::kCC, t.CC);
  ini.WriteString(name, keys::kBCC, t.BCC);
  ini.WriteString(name, keys::kSignature, t.Signature);
  ini.WriteString(name, keys::kAccount, t.Account);
  ini.WriteString(name, keys::kTextFile, t.TextFile);
  ini.WriteInteger(name, keys::kFocusedItem, t.FocusedItem);
  return ini.UpdateFile();
}

bool deleteTemplate(const std::string& name) {
  TIniFile ini(shell::paths().TemplatesFile);
  ini.EraseSection(name);
  return ini.UpdateFile();
}

ComposeRequest templateRequest(const std::string& name) {
  TIniFile ini(shell::paths().TemplatesFile);
  ComposeRequest r;
  r.kind = ComposeKind::New;
  const std::string textFile = ini.ReadString(name, keys::kTextFile, "");
  if (!textFile.empty()) r.bodyLines = readTextFileLines(textFile);
  r.account = ini.ReadString(name, keys::kAccount, "");
  r.signature = ini.ReadString(name, keys::kSignature, "");
  r.subject = ini.ReadString(name, keys::kSubject, "");
  r.cc = ini.ReadString(name, keys::kCC, "");
  r.bcc = ini.ReadString(name, keys::kBCC, "");
  r.focusControl = focusControlOfItem(ini.ReadInteger(name, keys::kFocusedItem, 0));
  r.to = ini.ReadString(name, keys::kTo, "");
  return r;
}

std::string templateLaunchError(const std::string& reason, const std::string& name) {
  return shell::errorWhile(reason, "luanching the template '" + name + "'");
}

}  // namespace parlivo::compose
