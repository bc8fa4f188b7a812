#pragma once
// Contact groups and the operations on single contacts. Every group is one
// contact file (contact.h): the built-in group "Contacts" is
// PV35_Contacts.ini in the program folder, every other group is
// <Contacts folder>/<name>.mcg. The group list is process-wide, built once by
// LoadContactGroups and changed only by AddGroup, RenameGroup and DeleteGroup.
//
// Everything here runs on the GUI thread. Failures are reported through
// shell::errorReporter() and the functions return false; nothing throws.
// The windows that show groups and contacts (the main window's contact
// pane, the address book window) and the composition of new messages are
// reached through the small interfaces below, which the UI registers; with
// none registered the operations only change the files.
#include <functional>
#include <string>
#include <vector>

#include "core/addressbook/contact.h"

namespace parlivo::addressbook {

// The main window's contact pane: a drop-down of the group names and the
// list of the selected group's contacts. Core drives it; an implementation
// must not call back into FillContactPane while core changes the drop-down.
class ContactPaneView {
 public:
  virtual ~ContactPaneView() = default;
  virtual void setGroupNames(const std::vector<std::string>& names) = 0;
  virtual void appendGroupName(const std::string& name) = 0;
  virtual void renameGroupName(int position, const std::string& name) = 0;
  virtual void removeGroupName(int position) = 0;
  virtual int selectedGroupIndex() const = 0;  // -1 when none
  virtual void selectGroupIndex(int position) = 0;
  // The contact list. beginUpdate/endUpdate bracket a refill (painting is
  // suspended in between).
  virtual void beginUpdate() = 0;
  virtual void endUpdate() = 0;
  virtual void clearContacts() = 0;
  virtual void addContactRow(const std::string& name) = 0;
  virtual void focusFirstContact() = 0;
};

// The address book window, while it is open.
class AddressBookView {
 public:
  virtual ~AddressBookView() = default;
  virtual std::string shownGroup() const = 0;
  // A contact was added to the shown group: add its row (and focus and
  // select it when it is the only row).
  virtual void contactAdded(const cContact& contact) = 0;
  // A group was appended to the group list.
  virtual void groupAdded(const std::string& name) = 0;
};

// A new message to open in a composition window. Account and Signature are
// names (empty: the defaults).
struct NewMessageRequest {
  std::string To;
  std::string Account;
  std::string Signature;
};
using ComposeHandler = std::function<void(const NewMessageRequest&)>;
// Opens a web address (http/https) with the user's browser.
using OpenLinkHandler = std::function<void(const std::string& url)>;

// Registration; pass nullptr / an empty function to unregister. The
// pointers are not owned and must outlive their registration.
void setContactPane(ContactPaneView* pane);
ContactPaneView* contactPane();
void setAddressBookView(AddressBookView* view);
AddressBookView* addressBookView();
// Until the composition window registers its handler, requests to start a
// message are dropped.
void setComposeHandler(ComposeHandler handler);
void setOpenLinkHandler(OpenLinkHandler handler);

// ---- the group list ----

// The group names in list order; entry 0 is "Contacts".
const std::vector<std::string>& groupNames();
bool GroupExists(const std::string& name);
// The group's contact file, or empty for a name not in the list.
std::string GetGroupFileName(const std::string& name);
// Position of the name in the list (any case), or -1.
int groupIndex(const std::string& name);
// The group the contact pane shows, or empty when there is no pane.
std::string contactPaneGroup();

// Builds the group list from the Contacts folder, fills the pane's
// drop-down, selects "ContactPane"/"LastSelectedGroup" (or "Contacts") and
// fills the pane from it.
void LoadContactGroups();
void FillContactPane(const std::string& group);
void AddContactPaneRow(const std::string& name);

// Why a name cannot be a group's name (empty when it can): group names are
// file names, so "/", "." and "..", control characters and names too long
// for a file are refused.
std::string groupNameProblem(const std::string& name);

// Creates the group with an empty file. Refuses a name already in the list
// ("Group already exists!") and names groupNameProblem refuses; an existing
// file of that name is kept as it is.
bool AddGroup(const std::string& name);
// Renames the group at position (never 0) and its file. Refuses a name in
// use by another group, a bad name, and a file rename that fails; the list
// is then unchanged.
bool RenameGroup(int position, const std::string& newName);
// Deletes the group's file and list entry. "Contacts" cannot be deleted.
bool DeleteGroup(const std::string& name);
// Starts a message to every contact's "email" of the group, in file order,
// joined with "," (an empty element for a contact without one).
void SendMailToGroup(const std::string& group);

// ---- single contacts ----

// Saves a fresh contact into the group's file. Refuses a bad name and a
// name already used in the group (either would damage or overwrite a
// contact). Updates the pane and the address book window when they show
// the group.
bool AddContact(const std::string& name, const std::string& email, const std::string& group);
// Saves a full record (the properties dialog's OK); reports a failed write.
bool saveGroupContact(const cContact& contact, const std::string& group);
bool DeleteContact(const std::string& name, const std::string& group);
// Renames the contact's section, keeping its keys and place. Refuses a bad
// new name or one used by another contact of the group. False, with nothing
// changed, when the contact does not exist.
bool RenameContact(const std::string& name, const std::string& newName, const std::string& group);
// Opens the contact's home page, or reports that it has none.
void VisitContactHomePage(const std::string& name, const std::string& group);
// Starts a message to address (or the contact's "email" when empty), with
// the contact's "UseAccount" and "UseSignature".
void SendMailToContact(const std::string& name, const std::string& group, const std::string& address);
// Starts a message to the given addresses.
void sendMailTo(const std::string& to);

// Copies each named contact's keys from one group into the same-named
// section of another (keys present there are overwritten), then, unless
// copy is set, removes them from the source. The target is written before
// the source is changed, so a failure never loses a contact. Refuses
// from == to. Refills the contact pane when it shows either group.
bool transferContacts(const std::vector<std::string>& names, const std::string& from, const std::string& to,
                      bool copy);

}  // namespace parlivo::addressbook
