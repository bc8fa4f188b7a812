#pragma once
// What the rules need from the rest of the program, as small interfaces:
// the message boxes they show, the sound they play and the filing of a
// sent message. The UI implements the boxes and the sound; the data module
// implements the filing; tests record calls.
#include <string>

namespace parlivo::rules {

class RulePrompts {
 public:
  virtual ~RulePrompts() = default;
  // A box with the warning icon and an OK button.
  virtual void warningBox(const std::string& title, const std::string& text) = 0;
  // A plain message box (no title of its own, OK button).
  virtual void messageBox(const std::string& text) = 0;
  // A box with the information icon and an OK button.
  virtual void informationBox(const std::string& title, const std::string& text) = 0;
  // Starts playing a wave file and returns at once.
  virtual void playSound(const std::string& path) = 0;
};

// The process-wide prompts. Never null: until the UI installs its own, a
// fallback writes the boxes to stderr and plays nothing.
RulePrompts& rulePrompts();
// Installs prompts (not owned; must outlive their use). nullptr restores
// the fallback.
void setRulePrompts(RulePrompts* prompts);

// Filing of one message between mailboxes (the data module's
// MoveSingleMessage): read by key from source, add to target under the same
// key, and for a move delete it from source. Reports its own failures and
// returns false then.
class MessageFiler {
 public:
  virtual ~MessageFiler() = default;
  virtual bool MoveSingleMessage(const std::string& sourcePath, const std::string& targetPath, bool move,
                                 const std::string& key) = 0;
};

}  // namespace parlivo::rules
