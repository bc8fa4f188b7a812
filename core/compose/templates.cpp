#include "core/compose/templates.h"

#include "core/compose/compose_keys.h"
#include "core/compose/signatures.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/shell/error_text.h"

namespace parlivo::compose {

using settings::TIniFile;

std::string focusControlOfItem(long long item) {
  static const char* const kControls[] = {keys::kFocusBody, keys::kFocusSubject, keys::kFocusTo, keys::kFocusCC,
                                          keys::kFocusBCC};
  if (item < 0 || item >= kFocusItemCount) return {};
  return kControls[item];
}

std::vector<std::string> templateNames() { return TIniFile(shell::paths().TemplatesFile).ReadSections(); }

cMessageTemplate loadTemplate(const std::string& name) {
  TIniFile ini(shell::paths().TemplatesFile);
  cMessageTemplate t;
  t.Subject = ini.ReadString(name, keys::kTplSubject, "");
  t.To = ini.ReadString(name, keys::kTplTo, "");
  t.CC = ini.ReadString(name, keys::kTplCC, "");
  t.BCC = ini.ReadString(name, keys::kTplBCC, "");
  t.Signature = ini.ReadString(name, keys::kTplSignature, "");
  t.Account = ini.ReadString(name, keys::kTplAccount, "");
  t.TextFile = ini.ReadString(name, keys::kTplTextFile, "");
  t.FocusedItem = static_cast<int>(ini.ReadInteger(name, keys::kTplFocusedItem, 0));
  return t;
}

bool saveTemplate(const std::string& name, const cMessageTemplate& t) {
  TIniFile ini(shell::paths().TemplatesFile);
  ini.WriteString(name, keys::kTplSubject, t.Subject);
  ini.WriteString(name, keys::kTplTo, t.To);
  ini.WriteString(name, keys::kTplCC, t.CC);
  ini.WriteString(name, keys::kTplBCC, t.BCC);
  ini.WriteString(name, keys::kTplSignature, t.Signature);
  ini.WriteString(name, keys::kTplAccount, t.Account);
  ini.WriteString(name, keys::kTplTextFile, t.TextFile);
  ini.WriteInteger(name, keys::kTplFocusedItem, t.FocusedItem);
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
  const std::string textFile = ini.ReadString(name, keys::kTplTextFile, "");
  if (!textFile.empty()) r.bodyLines = readTextFileLines(textFile);
  r.account = ini.ReadString(name, keys::kTplAccount, "");
  r.signature = ini.ReadString(name, keys::kTplSignature, "");
  r.subject = ini.ReadString(name, keys::kTplSubject, "");
  r.cc = ini.ReadString(name, keys::kTplCC, "");
  r.bcc = ini.ReadString(name, keys::kTplBCC, "");
  r.focusControl = focusControlOfItem(ini.ReadInteger(name, keys::kTplFocusedItem, 0));
  r.to = ini.ReadString(name, keys::kTplTo, "");
  return r;
}

std::string templateLaunchError(const std::string& reason, const std::string& name) {
  return shell::errorWhile(reason, "luanching the template '" + name + "'");
}

}  // namespace parlivo::compose
