#pragma once
// Small things the main window's implementation files share (not for other
// windows).
#include <string>

#include "core/settings/ini_file.h"
#include "core/settings/options_catalogue.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "core/store/folder_tree.h"

namespace parlivo::ui::mainwnd {

inline constexpr const char* kTitle = "Tobrin Parlivo v3.56";

inline settings::TIniFile options() { return settings::TIniFile(shell::paths().OptionsFile); }

inline bool isMailbox(const store::TFolderNode* n) {
  return n && n->info() && n->info()->Kind == store::kFolderKindMailbox;
}
inline bool isFolder(const store::TFolderNode* n) {
  return n && n->info() && n->info()->Kind == store::kFolderKindFolder;
}

// "Prefer HTML": the viewer, the wrap and the printout show the HTML
// alternative of a message that has both.
inline bool preferHtml() {
  return settings::readOptionBool(options(), settings::keys::kOptions, settings::keys::kPreferHTML);
}

inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace parlivo::ui::mainwnd
