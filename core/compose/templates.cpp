/*
 * Stores message templates as sections of an ini file and turns one into a ComposeRequest for a
 * new message. loadTemplate and saveTemplate move the raw values to and from an editable struct,
 * while templateRequest reads the section itself, loads the body text and translates the focus
 * number into a control name. The body is not part of the section: TextFile names a separate file
 * that is read at launch, so edits to that file show in the next message.
 */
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
  // Order and length must match kFocusCaptions and kFocusItemCount: a stored 2 is shown as "To
  // field" and gives kFocusTo.
  static const char* const kControls[] = {kFocusBody, kFocusSubject, kFocusTo, kFocusCC, kFocusBCC};
  // Tested at full width, so a huge stored number is not narrowed into the range first. The empty
  // result leaves the focus to the kind's default.
  if (item < 0 || item >= kFocusItemCount) return {};
  return kControls[item];
}

std::vector<std::string> templateNames() { return TIniFile(shell::paths().TemplatesFile).readSections(); }

cMessageTemplate loadTemplate(const std::string& name) {
  TIniFile ini(shell::paths().TemplatesFile);
  cMessageTemplate t;
  t.Subject = ini.readString(name, keys::kSubject, "");
  t.To = ini.readString(name, keys::kTo, "");
  t.CC = ini.readString(name, keys::kCC, "");
  t.BCC = ini.readString(name, keys::kBCC, "");
  t.Signature = ini.readString(name, keys::kSignature, "");
  t.Account = ini.readString(name, keys::kAccount, "");
  t.TextFile = ini.readString(name, keys::kTextFile, "");
  t.FocusedItem = static_cast<int>(ini.readInteger(name, keys::kFocusedItem, 0));
  return t;
}

bool saveTemplate(const std::string& name, const cMessageTemplate& t) {
  TIniFile ini(shell::paths().TemplatesFile);
  // Empty values are written too, so saving over an existing template clears what the new one
  // lacks.
  ini.writeString(name, keys::kSubject, t.Subject);
  ini.writeString(name, keys::kTo, t.To);
  ini.writeString(name, keys::kCC, t.CC);
  ini.writeString(name, keys::kBCC, t.BCC);
  ini.writeString(name, keys::kSignature, t.Signature);
  ini.writeString(name, keys::kAccount, t.Account);
  ini.writeString(name, keys::kTextFile, t.TextFile);
  ini.writeInteger(name, keys::kFocusedItem, t.FocusedItem);
  return ini.updateFile();
}

bool deleteTemplate(const std::string& name) {
  TIniFile ini(shell::paths().TemplatesFile);
  ini.eraseSection(name);
  return ini.updateFile();
}

ComposeRequest templateRequest(const std::string& name) {
  TIniFile ini(shell::paths().TemplatesFile);
  ComposeRequest r;
  r.kind = ComposeKind::New;
  const std::string textFile = ini.readString(name, keys::kTextFile, "");
  // The path is used as stored, with no folder put in front. Without a text file bodyLines stays
  // unset, which differs from the empty list an empty file gives.
  if (!textFile.empty()) r.bodyLines = readTextFileLines(textFile);
  r.account = ini.readString(name, keys::kAccount, "");
  r.signature = ini.readString(name, keys::kSignature, "");
  r.subject = ini.readString(name, keys::kSubject, "");
  r.cc = ini.readString(name, keys::kCC, "");
  r.bcc = ini.readString(name, keys::kBCC, "");
  r.focusControl = focusControlOfItem(ini.readInteger(name, keys::kFocusedItem, 0));
  r.to = ini.readString(name, keys::kTo, "");
  return r;
}

std::string templateLaunchError(const std::string& reason, const std::string& name) {
  return shell::errorWhile(reason, "luanching the template '" + name + "'");
}

}  // namespace parlivo::compose
