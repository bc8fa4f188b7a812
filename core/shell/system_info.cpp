/*
 * Adds the loaded profile's folders to the collected system facts and has them formatted as text.
 * loadPaths must run first, or the folders are empty.
 */
#include "core/shell/system_info.h"

#include "core/settings/desktop_utils.h"
#include "core/shell/locations.h"

namespace parlivo::shell {

std::string SystemInfoText() {
  settings::SystemFacts f = settings::collectSystemFacts();
  const Paths& p = paths();
  f.appFolder = p.ProgramFolder;
  f.mailFolder = p.MailFolder;
  f.contactsFolder = p.ContactsFolder;
  f.signaturesFolder = p.SignaturesFolder;
  f.attachmentsFolder = p.AttachmentsFolder;
  return settings::SystemInfoText(f);
}

}  // namespace parlivo::shell
