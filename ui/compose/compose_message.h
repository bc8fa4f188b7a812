#pragma once
// The one public way to start a message: ComposeMessage opens a new
// composition window and fills it for a new message, a reply or a forward
// (the set-up itself is core/compose/message_setup.h). Every caller goes
// through it: start-up and the running-instance hand-over, the main
// window's New/Reply/Reply all/Forward, the address book and templates.
//
// The windows own themselves (they are deleted when closed); the pointer
// returned is for the caller's immediate use only, keep a QPointer.
#include <functional>
#include <string>
#include <vector>

#include "core/compose/message_setup.h"

namespace parlivo::store {
class cPV3Message;
}

namespace parlivo::compose::ui {

class TfrmNewMessage;

// Reads the message focused in the main window's list, with its lists.
// False when none is focused or it cannot be read (the read reports why).
using SourceMessageProvider = std::function<bool(store::cPV3Message& msg)>;
// The main window registers its reader; empty unregisters.
void setSourceMessageProvider(SourceMessageProvider provider);

// Opens and fills a window. For a reply or forward the source is the given
// message, else the provider's; when there is none no window opens and
// null is returned.
TfrmNewMessage* ComposeMessage(const ComposeRequest& request, const store::cPV3Message* source = nullptr);

// The parameter list the rest of the program knows (kind 0 new, 1 reply,
// 2 forward; bodyLines may be null).
TfrmNewMessage* ComposeMessage(int kind, bool forceQuote, const std::string& to, const std::string& account,
                               const std::string& signature, const std::string& attachment,
                               const std::string& subject, const std::string& cc, const std::string& bcc,
                               const std::string& focusControl, const std::vector<std::string>* bodyLines);

// "Edit message as new" (bind false: shown) and "Continue Editing" (bind
// true: shown with the focus in the body).
TfrmNewMessage* openStoredMessage(const store::cPV3Message& msg, const std::string& mailboxPath,
                                  const std::string& key, bool bind);

// Opens a window set up from the template; a text file that cannot be read
// is reported ("'<reason>' has occured while luanching the template
// '<name>'") and no window opens.
TfrmNewMessage* LaunchTemplate(const std::string& name);

// Registers the address book's "send mail to" requests (contacts, groups,
// the tray) with ComposeMessage. Call once at start-up.
void installComposition();

}  // namespace parlivo::compose::ui
