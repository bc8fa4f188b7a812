/*
 * Turns a request into an open composition window: the source message is found, setupMessage
 * computes the texts, and the window is filled from the result, shown and focused. The overload
 * with separate parameters, the templates and the address book handler build a ComposeRequest and
 * end in the same function, while openStoredMessage loads a stored message straight into a window.
 * The shared state is the registered provider, asked for a source only when a reply or forward is
 * given none.
 */
#include "ui/compose/compose_message.h"

#include <QLineEdit>

#include "core/addressbook/contact_groups.h"
#include "core/compose/signatures.h"
#include "core/compose/templates.h"
#include "core/mailops/accounts.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/pv3_message.h"
#include "ui/compose/compose_dialogs.h"
#include "ui/compose/frm_new_message.h"

namespace parlivo::compose::ui {

namespace {
SourceMessageProvider& provider() {
  static SourceMessageProvider p;
  return p;
}
}  // namespace

void setSourceMessageProvider(SourceMessageProvider p) { provider() = std::move(p); }

TfrmNewMessage* ComposeMessage(const ComposeRequest& request, const store::cPV3Message* source) {
  store::cPV3Message read;
  if (request.kind != ComposeKind::New && !source) {
    // Without the message there is nothing to reply to or forward.
    if (!provider() || !provider()(read)) return nullptr;
    // `read` is declared outside this block because `source` points at it until the set-up below
    // has used it.
    source = &read;
  }
  const ComposeOptions options = readComposeOptions(settings::TIniFile(shell::paths().OptionsFile));
  const ComposeSetup setup = setupMessage(
      request, options, source,
      [](const std::string& name) -> std::optional<std::vector<std::string>> {
        std::vector<std::string> lines;
        if (!LoadSignatureText(name, lines)) return std::nullopt;
        return lines;
      },
      [](const std::string& account) { return mailops::GetAccountSignature(account); },
      store::nowAsDateTime());

  auto* w = new TfrmNewMessage();
  w->setBodyLines({});
  for (const auto& a : setup.attachments) w->AddAttachment(a);
  w->setBodyLines(setup.bodyLines);
  w->setCaretLine(setup.caretLine);
  w->edtTo()->setText(q(setup.to));
  w->edtSubject()->setText(q(setup.subject));
  w->edtCC()->setText(q(setup.cc));
  w->edtBCC()->setText(q(setup.bcc));
  w->SelectAccountByName(setup.account);
  w->setThreadFields(setup.thread.inReplyTo, setup.thread.references);
  // Filling the address and subject lines has raised the modified flag through their textChanged
  // signals. Cleared here, an untouched window closes without the save question.
  w->setModified(false);
  w->show();
  w->activateWindow();
  // focusControl refuses an unknown name and a hidden field, such as CC when its row is switched
  // off in the View menu; the default control is tried then.
  if (setup.focusControl.empty() || !w->focusControl(setup.focusControl))
    w->focusControl(setup.defaultFocusControl);
  read.Release();
  return w;
}

TfrmNewMessage* ComposeMessage(int kind, bool forceQuote, const std::string& to, const std::string& account,
                               const std::string& signature, const std::string& attachment,
                               const std::string& subject, const std::string& cc, const std::string& bcc,
                               const std::string& focusControl, const std::vector<std::string>* bodyLines) {
  ComposeRequest r;
  // A number other than 1 or 2 starts a new message, which needs no source.
  r.kind = kind == 1 ? ComposeKind::Reply : kind == 2 ? ComposeKind::Forward : ComposeKind::New;
  r.forceQuote = forceQuote;
  r.to = to;
  r.account = account;
  r.signature = signature;
  r.attachment = attachment;
  r.subject = subject;
  r.cc = cc;
  r.bcc = bcc;
  r.focusControl = focusControl;
  if (bodyLines) r.bodyLines = *bodyLines;
  return ComposeMessage(r);
}

TfrmNewMessage* openStoredMessage(const store::cPV3Message& msg, const std::string& mailboxPath,
                                  const std::string& key, bool bind) {
  auto* w = new TfrmNewMessage();
  w->LoadFromStoredMessage(msg, mailboxPath, key, bind);
  w->show();
  w->activateWindow();
  if (bind) w->focusControl("RichEdit");
  return w;
}

TfrmNewMessage* LaunchTemplate(const std::string& name) {
  try {
    return ComposeMessage(templateRequest(name));
  } catch (const std::exception& e) {
    shell::errorReporter().ShowError(templateLaunchError(e.what(), name));
    return nullptr;
  }
}

void installComposition() {
  addressbook::setComposeHandler([](const addressbook::NewMessageRequest& r) {
    ComposeRequest c;
    c.to = r.To;
    c.account = r.Account;
    c.signature = r.Signature;
    ComposeMessage(c);
  });
}

}  // namespace parlivo::compose::ui
