#pragma once
// Rules for the names the user gives mailboxes and folders, and the one file
// operation that moves or renames them. A name becomes a file or directory
// name under its parent folder, so it must stay a single path component, and
// a move must never replace a file that is already there: that would
// silently destroy another mailbox.
#include <string>
#include <vector>

namespace parlivo::view {

// The typed name less one trailing "\" or "/" (as typed into a name box).
std::string trimTypedName(const std::string& typed);

// Empty when the name can be used; otherwise the message to show. Refused:
// an empty name, one containing "/" or a NUL or a line break, "." and "..".
std::string checkNodeName(const std::string& name);

// The message for a name that exists already among the siblings.
std::string duplicateNameMessage(const std::string& name);

// Whether name equals one of captions, folding ASCII letters (the path
// index folds case, so two such mailboxes would be one to it).
bool nameTaken(const std::string& name, const std::vector<std::string>& captions);

// Renames a file or directory without ever replacing an existing one. False
// with *reason set (the system's text) when it fails; nothing changed then.
bool renameNoReplace(const std::string& from, const std::string& to, std::string* reason);

}  // namespace parlivo::view
