#pragma once
// Message templates: PV35_Templates.ini, one section per template named by
// its description, in list order, with eight keys written on every save.
// Every call opens the file fresh; nothing is cached.
#include <string>
#include <vector>

#include "core/compose/message_setup.h"

namespace parlivo::compose {

struct cMessageTemplate {
  std::string Subject, To, CC, BCC, Signature, Account, TextFile;
  int FocusedItem = 0;  // index of the focus list: 0 Body .. 4 BCC
};

// The focus list as the editor shows it, by "FocusedItem".
inline constexpr const char* kFocusCaptions[] = {"Body", "Subject", "To field", "CC", "BCC"};
inline constexpr int kFocusItemCount = 5;
// The composition window's control for a "FocusedItem"; empty outside 0..4.
std::string focusControlOfItem(long long item);

std::vector<std::string> templateNames();
// The values of a section (empty values and FocusedItem 0 when missing).
cMessageTemplate loadTemplate(const std::string& name);
// Writes all eight keys into the section named name (overwriting an
// existing template's values). False when the file cannot be written.
bool saveTemplate(const std::string& name, const cMessageTemplate& t);
// Erases the section; the text file it names is left alone.
bool deleteTemplate(const std::string& name);

// LaunchTemplate without the window: the ComposeMessage parameters of the
// template (kind new, no forced quote, no attachment; the body lines the
// text file's lines). Throws std::runtime_error when the text file cannot
// be read.
ComposeRequest templateRequest(const std::string& name);
// The message reported when a launch fails.
std::string templateLaunchError(const std::string& reason, const std::string& name);

}  // namespace parlivo::compose
