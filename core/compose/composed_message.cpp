/*
 * Turns the composition window's fields into a mailbox record and remembers which stored item the
 * window is editing. BuildStoredMessage joins the fields with the account's settings and writes
 * the thread fields as private header lines, which readThreadLines takes apart again.
 * TComposeBinding holds a mailbox path and a key: the first successful add binds it, and later
 * saves replace that item. moveInto copies and checkpoints the item before deleting the old one,
 * and rebinds last.
 */
#include "core/compose/composed_message.h"

#include <cctype>
#include <cstring>

#include "core/compose/compose_keys.h"
#include "core/mailops/accounts.h"
#include "core/store/data_main.h"

namespace parlivo::compose {

// Nothing is put in place of a removed break, so "Hi\r\nBcc: x" becomes "HiBcc: x", still one
// field.
std::string singleLineField(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

store::cPV3Message BuildStoredMessage(const ComposeFields& f) {
  store::cPV3Message m;
  m.Initialise();
  m.IsRead = true;
  m.IsHTML = false;
  m.HasAttachments = !f.attachments.empty();
  m.Subject = singleLineField(f.subject);
  m.To = singleLineField(f.to);
  m.CC = singleLineField(f.cc);
  m.BCC = singleLineField(f.bcc);
  m.AccountName = f.accountName;
  const mailops::AccountSettings a = mailops::loadAccount(f.accountName);
  m.FromName = singleLineField(a.name);
  m.FromAddress = singleLineField(a.email);
  m.ReplyTo = singleLineField(a.replyAddress);
  // Without a name the bare address is used, so From never starts with a blank and an address in
  // angle brackets.
  m.From = m.FromName.empty() ? m.FromAddress : m.FromName + " <" + m.FromAddress + ">";
  m.BodyLines = f.bodyLines;
  m.HeaderLines.push_back(kMailerVersionLine);
  const std::string org = singleLineField(a.organization);
  if (!org.empty()) m.HeaderLines.push_back(kOrganizationPrefix + org);
  const std::string inReplyTo = singleLineField(f.inReplyTo);
  const std::string references = singleLineField(f.references);
  if (!inReplyTo.empty()) m.HeaderLines.push_back(kInReplyToPrefix + inReplyTo);
  if (!references.empty()) m.HeaderLines.push_back(kReferencesPrefix + references);
  if (m.HasAttachments) m.Attachments = f.attachments;
  return m;
}

// Both outputs are cleared first, so a record without thread lines gives empty strings rather than
// the caller's old values. Prefixes match in any ASCII case, and if a line occurs twice the last
// one wins.
void readThreadLines(const std::vector<std::string>& headerLines, std::string& inReplyTo,
                     std::string& references) {
  inReplyTo.clear();
  references.clear();
  auto startsWith = [](const std::string& line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(line[i])) !=
          std::tolower(static_cast<unsigned char>(prefix[i])))
        return false;
    return true;
  };
  for (const auto& line : headerLines) {
    if (startsWith(line, kInReplyToPrefix))
      inReplyTo = line.substr(std::strlen(kInReplyToPrefix));
    else if (startsWith(line, kReferencesPrefix))
      references = line.substr(std::strlen(kReferencesPrefix));
  }
}

void TComposeBinding::bind(const std::string& mailbox, const std::string& key) {
  m_bound = true;
  m_mailbox = mailbox;
  m_key = key;
}

bool TComposeBinding::save(store::TDataMain& data, const std::string& targetPath,
                           const store::cPV3Message& msg) {
  // Once bound, targetPath is ignored; moveInto is the way to change the mailbox.
  const std::string mailbox = m_bound ? m_mailbox : targetPath;
  store::TQDB* engine = nullptr;
  if (!data.OpenMailbox(mailbox, kPurposeMsgCompWindow, engine)) return false;
  bool ok = false;
  std::string key;
  if (m_bound) {
    ok = data.ReplaceMessage(*engine, m_key, true, msg);
  } else {
    ok = data.AddMessage(*engine, msg, "", &key);
    // The key comes from AddMessage, so binding has to wait for it; from here on a save replaces
    // this item instead of adding another.
    if (ok) bind(mailbox, key);
  }
  // A composed message exists nowhere else: make it durable now.
  if (ok) ok = data.checkpointMailbox(*engine);
  data.ReleaseMailbox(engine, false);
  return ok;
}

bool TComposeBinding::moveInto(store::TDataMain& data, const std::string& targetPath) {
  if (!m_bound) return false;
  // Both paths are compared in their registryPath form. Copying within one mailbox would only add
  // a duplicate and delete the original.
  if (store::TDataMain::registryPath(m_mailbox) == store::TDataMain::registryPath(targetPath)) return true;
  store::TQDB* source = nullptr;
  store::TQDB* target = nullptr;
  // If the source fails to open, the target is not tried and its pointer stays null, which the
  // release code below checks.
  bool ok = data.OpenMailbox(m_mailbox, kPurposeMsgCompWindow, source) &&
            data.OpenMailbox(targetPath, kPurposeMsgCompWindow, target);
  std::string newKey;
  if (ok) {
    store::cPV3Message msg;
    // The old key is offered to the target, and newKey receives the one actually given.
    ok = data.FetchMessage(*source, m_key, -1, true, msg) && data.AddMessage(*target, msg, m_key, &newKey);
    if (ok && !data.checkpointMailbox(*target)) {
      // Not durable in the target: take the copy back, the item stays put.
      data.DeleteMessage(*target, newKey);
      ok = false;
    }
    if (ok) {
      // The copy is safe in the target; losing the delete leaves a copy
      // behind, never no message at all.
      data.DeleteMessage(*source, m_key);
      data.checkpointMailbox(*source);
    }
  }
  // Reached on success and failure alike, so each mailbox that was opened is released.
  if (target) data.ReleaseMailbox(target, false);
  if (source) data.ReleaseMailbox(source, false);
  if (ok) bind(targetPath, newKey);
  return ok;
}

}  // namespace parlivo::compose
