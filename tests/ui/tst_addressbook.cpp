// Drives the address book windows, the contact picker, the contact pane and
// address completion on real widgets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/addressbook/contact_groups.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "tests/ui/screenshot.h"
#include "ui/addressbook/address_completer.h"
#include "ui/addressbook/contact_dialogs.h"
#include "ui/addressbook/contact_pane.h"
#include "ui/addressbook/frm_address_book.h"
#include "ui/addressbook/frm_browse_contacts.h"
#include "ui/settings/ui_utils.h"
#include "ui/shell/frm_error_dialog.h"

using namespace parlivo;
using namespace parlivo::addressbook;
using namespace parlivo::addressbook::ui;

namespace {
// Reads one column of the top-level rows in view order, so a comparison with a list checks both
// the content and the sorting. Position i in the result is row i of the tree, which lets tests
// turn a name into a row with indexOf; a name that is absent gives -1, and topLevelItem(-1) is
// null.
QStringList column(QTreeWidget* t, int col) {
  QStringList out;
  for (int i = 0; i < t->topLevelItemCount(); ++i) out << t->topLevelItem(i)->text(col);
  return out;
}
// The same for a plain list widget; the contact pane is checked through this one.
QStringList rows(QListWidget* l) {
  QStringList out;
  for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
  return out;
}
}  // namespace

// Each private slot is one test, run by QtTest between init() and cleanup(). init() builds a fresh
// profile in a temporary folder and redirects three things into members: error dialogs into
// m_errors, modal dialogs to m_dialog, and mail requests into m_composed. A test therefore sets
// m_dialog before it triggers an action that opens a dialog, then compares the widgets with the
// group files on disk. The steps inside one test build on each other, so their order matters.
class TestAddressBook : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> m_tmp;
  // Installed by address in init(), so it is a member and outlives the single test.
  UiErrorReporter m_reporter;
  // Collects the text of every error dialog since init(). Comparing the whole list also proves
  // that no earlier step of the test reported an error.
  QStringList m_errors;
  // While it is empty, the hook answers Rejected, so an unexpected dialog is cancelled instead of
  // blocking the run.
  std::function<int(QDialog&)> m_dialog;  // what the test answers to the next dialog
  std::vector<NewMessageRequest> m_composed;

  std::string contactsFile() { return shell::paths().ContactsFile; }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the caller goes on. Binary mode keeps line ends as given, which matters for the CRLF vCard
  // text.
  void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

 private slots:
  // The order counts: the paths must point into the temporary folder before anything is written,
  // and the group files must exist before LoadContactGroups() looks for them.
  void init() {
    m_tmp = std::make_unique<QTemporaryDir>();
    shell::loadPaths(m_tmp->path().toStdString());
    std::filesystem::create_directories(shell::paths().ContactsFolder);
    shell::setErrorReporter(&m_reporter);
    m_errors.clear();
    m_composed.clear();
    UiErrorReporter::setDialogHook([this](TfrmErrorDialog& d) { m_errors << d.memMessage()->toPlainText(); });
    // Looks at m_dialog at the time a dialog opens, not now, so a test can change its answer
    // between two steps without installing the hook again.
    setDialogHook([this](QDialog& d) { return m_dialog ? m_dialog(d) : int(QDialog::Rejected); });
    setComposeHandler([this](const NewMessageRequest& r) { m_composed.push_back(r); });
    // The three contacts differ on purpose: John has home details but no home page, Mary has a
    // home page but no address, and No Mail has no e-mail and is kept off the contact pane.
    write(contactsFile(),
          "[John Doe]\nEmail=john@x.org\nHomeAddress=1 Main St\nHomeCountry=Canada\nHomePhone=555\n"
          "[Mary Smith]\nEmail=ms@x.org\nHomePage=http://mary.example\n[No Mail]\nShowOnContactPane=0\n");
    write(shell::paths().ContactsFolder + "Work.mcg", "[Boss]\nEmail=boss@work.org\n");
    LoadContactGroups();
  }
  void cleanup() {
    if (TfrmAddressBook::instance()) TfrmAddressBook::instance()->close();  // deletes itself
    // A deferred delete normally waits for the event loop. Delivering it here makes the window go
    // away now, so the check below can see it and the next test starts without a leftover window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!TfrmAddressBook::instance());
    // The handlers capture this test object and are global, so they are taken out before the next
    // test installs its own.
    setDialogHook(nullptr);
    setComposeHandler(nullptr);
    m_dialog = nullptr;
  }

  void contactsAddEditRenameDeleteAndPaneFollows() {
    ContactPane pane;
    // The groups are loaded again with the pane in place. No Mail is then missing from the pane
    // because of ShowOnContactPane=0, though the window lists it.
    LoadContactGroups();
    QCOMPARE(rows(pane.lstContacts()), (QStringList{"John Doe", "Mary Smith"}));
    TfrmAddressBook* w = TfrmAddressBook::showAddressBook();
    QCOMPARE(TfrmAddressBook::showAddressBook(), w);  // one window only
    QCOMPARE(w->windowTitle(), QString("Tobrin Parlivo - Address Book"));
    QCOMPARE(column(w->tvGroups(), 0), (QStringList{"Contacts", "Work"}));
    QCOMPARE(column(w->lstContacts(), 0), (QStringList{"John Doe", "Mary Smith", "No Mail"}));
    // Nothing has been selected yet, so these memos show that the first row, John, is current on
    // opening. Address and country are joined by a line break, while the phone number goes to the
    // other memo.
    QCOMPARE(w->memHome()->toPlainText(), QString("1 Main St\nCanada"));
    QCOMPARE(w->memContactInfo()->toPlainText(), QString("555"));

    // New contact through the dialog.
    m_dialog = [](QDialog& d) {
      // A cast to a reference throws if another dialog opens, so the test cannot go on with the
      // wrong window.
      auto& dlg = dynamic_cast<TfrmNewContact&>(d);
      // QCOMPARE and QVERIFY leave the enclosing function with a plain return when they fail. The
      // hook has to return an int, so the checks sit in an inner void lambda that is called at
      // once. A failure is recorded, skips the remaining checks of that inner lambda, and the
      // dialog is still answered.
      [&] {
        QCOMPARE(dlg.windowTitle(), QString("New contact"));
        QVERIFY(!dlg.btnOK()->isEnabled());
        QCOMPARE(dlg.lstGroups()->currentItem()->text(), QString("Contacts"));
      }();
      QTest::keyClicks(dlg.edtName(), "Adam Ant");
      QTest::keyClicks(dlg.edtEmail(), "adam@x.org");
      maybeScreenshot(dlg, "new_contact");
      // Accepting depends on the button, as it would for a user: if typing did not enable OK, the
      // dialog is rejected and the contact is missing in the next check.
      return dlg.btnOK()->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    w->action("mnuNewContact")->trigger();
    QCOMPARE(column(w->lstContacts(), 1).contains("adam@x.org"), true);
    QCOMPARE(rows(pane.lstContacts()), (QStringList{"John Doe", "Mary Smith", "Adam Ant"}));
    // Reads the group file itself, so a contact that was added to the widgets but not saved would
    // be noticed.
    QCOMPARE(QString::fromStdString(settings::TIniFile(contactsFile()).readString("Adam Ant", "Email", "")),
             QString("adam@x.org"));

    // Properties: hide John from the pane and give him a nick name.
    w->lstContacts()->setCurrentItem(
        w->lstContacts()->topLevelItem(column(w->lstContacts(), 0).indexOf("John Doe")));
    // The button states follow John's data: Email is filled, so the first send button is on; there
    // is no HomePage, so the visit button is off.
    m_dialog = [](QDialog& d) {
      auto& dlg = dynamic_cast<TfrmContactProperties&>(d);
      [&] {
        QCOMPARE(dlg.windowTitle(), QString("John Doe - Contact properties"));
        QCOMPARE(dlg.edit("Email")->text(), QString("john@x.org"));
        QVERIFY(dlg.btnSendMail()->isEnabled());
        QVERIFY(!dlg.btnSendMail2()->isEnabled());
        QVERIFY(!dlg.btnVisitHomePage()->isEnabled());
      }();
      dlg.edit("NickName")->setText("Johnny");
      dlg.chkShowOnContactPane()->setChecked(false);
      dlg.memNotes()->setPlainText("one\ntwo");
      maybeScreenshot(dlg, "contact_properties");
      return int(QDialog::Accepted);
    };
    w->action("mnuProperties")->trigger();
    settings::TIniFile ini(contactsFile());
    QCOMPARE(QString::fromStdString(ini.readString("John Doe", "NickName", "")), QString("Johnny"));
    // A line break would end the value in an INI file, so the note's break is stored as the text
    // #13#10 and "one\ntwo" stays on one line.
    QCOMPARE(QString::fromStdString(ini.readString("John Doe", "Notes", "")), QString("one#13#10two"));
    // John has left the pane because his check box was cleared, although the lines above still
    // find his section in the file.
    QCOMPARE(rows(pane.lstContacts()), (QStringList{"Adam Ant", "Mary Smith"}));

    // Rename in place.
    QTreeWidgetItem* adam = w->lstContacts()->topLevelItem(column(w->lstContacts(), 0).indexOf("Adam Ant"));
    // Setting the text of the item stands in for finishing an in-place edit; no editor is opened.
    // The window has to react to the changed item and rename the section in the file.
    adam->setText(0, "Adam Apple");
    QVERIFY(settings::TIniFile(contactsFile()).sectionExists("Adam Apple"));
    // Together with the line above this tells a rename from a copy: the new section is there and
    // the old one is gone.
    QVERIFY(!settings::TIniFile(contactsFile()).sectionExists("Adam Ant"));
    QCOMPARE(rows(pane.lstContacts()), (QStringList{"Adam Apple", "Mary Smith"}));
    // A rename onto another contact's name is refused and the row goes back.
    adam->setText(0, "mary smith");
    // Names are compared without regard to case, so "mary smith" collides with "Mary Smith". The
    // same item is read again, so the refusal has to restore its text to the last accepted name,
    // Adam Apple, and not to Adam Ant.
    QCOMPARE(adam->text(0), QString("Adam Apple"));
    QCOMPARE(m_errors, QStringList{"A contact named \"mary smith\" already exists in this group."});

    // Delete two selected contacts: one question, both sections gone.
    w->fillContacts();
    w->lstContacts()->clearSelection();
    for (const char* n : {"Adam Apple", "John Doe"})
      w->lstContacts()->topLevelItem(column(w->lstContacts(), 0).indexOf(n))->setSelected(true);
    // Counts the questions, since two selected rows must lead to one confirmation and not to one
    // per contact.
    int asked = 0;
    m_dialog = [&asked](QDialog& d) {
      auto& box = dynamic_cast<QMessageBox&>(d);
      ++asked;
      [&] {
        QCOMPARE(box.windowTitle(), QString("Delete confirmation"));
        QCOMPARE(box.text(), QString("Are you certain you wish to delete the selected contact(s)?"));
      }();
      // The hook's number is the result of the dialog, so a message box is answered with a button
      // value, not with Accepted.
      return int(QMessageBox::Yes);
    };
    w->action("mnuDeleteContact")->trigger();
    QCOMPARE(asked, 1);
    // The sections left in the file are compared as a whole, which also shows that No Mail, absent
    // from the pane, was not touched.
    QCOMPARE(settings::TIniFile(contactsFile()).readSections(),
             (std::vector<std::string>{"Mary Smith", "No Mail"}));
    QCOMPARE(column(w->lstContacts(), 0), (QStringList{"Mary Smith", "No Mail"}));
    QCOMPARE(rows(pane.lstContacts()), QStringList{"Mary Smith"});

    // A row without e-mail cannot be mailed.
    w->lstContacts()->setCurrentItem(w->lstContacts()->topLevelItem(1));
    QVERIFY(!w->action("mnuSendMail")->isEnabled());
    // A contact without details gets a placeholder text in each memo, so neither is left empty or
    // keeps the text of the row shown before.
    QCOMPARE(w->memHome()->toPlainText(), QString("(No Home Info avaliable)"));
    QCOMPARE(w->memContactInfo()->toPlainText(), QString("(No Contacting Info avaliable)"));
    w->lstContacts()->setCurrentItem(w->lstContacts()->topLevelItem(0));
    QVERIFY(w->action("mnuVisitHomePage")->isEnabled());
    w->action("mnuSendMail")->trigger();
    // Exactly one request: the attempt with the No Mail row was stopped by the disabled action and
    // left nothing in the list.
    QCOMPARE(m_composed.size(), size_t(1));
    QCOMPARE(QString::fromStdString(m_composed[0].To), QString("ms@x.org"));
    maybeScreenshot(*w, "address_book");
  }

  // "Visit Home Page" opens the page through the program's link opener
  // (installed as the program installs it), with the browser chosen in
  // Options when there is one, from the window's menu and the contact's
  // properties alike.
  void visitHomePageOpensThePage() {
    installLinkOpener();
    QList<QUrl> opened;
    // Takes the place of the desktop's opener, so no real browser starts. The lambda refers to the
    // local list, so it must be removed before this function ends.
    settings::desktopHooks().openUrl = [&](const QUrl& u) {
      opened << u;
      return true;
    };
    TfrmAddressBook* w = TfrmAddressBook::showAddressBook();
    // Row 1 is Mary as long as the list is sorted by name; the next line makes sure of it before
    // her page is opened.
    w->lstContacts()->setCurrentItem(w->lstContacts()->topLevelItem(1));
    QCOMPARE(w->lstContacts()->currentItem()->text(0), QString("Mary Smith"));
    w->action("mnuVisitHomePage")->trigger();
    QCOMPARE(opened, (QList<QUrl>{QUrl("http://mary.example")}));

    // A browser of the user's choice: a script that writes down what it got.
    const QString browser = m_tmp->path() + "/browser.sh";
    const QString seen = m_tmp->path() + "/seen.txt";
    // The script writes its first argument without a line break, so the file can be compared with
    // the address character for character.
    write(browser.toStdString(), "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen.toStdString() + "'\n");
    // The script is started as a program, so it needs the execute bit.
    QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
      settings::TIniFile ini(shell::paths().OptionsFile);
      ini.writeBool("Options", "Advanced_UseCostumBrowser", true);
      ini.writeString("Options", "Advanced_Browser", browser.toStdString());
      // The values have to be in the options file before the click further down, as that is where
      // the choice of browser is looked up.
      QVERIFY(ini.updateFile());
    }
    cContact mary;
    mary.Name = "Mary Smith";
    mary.Email = "ms@x.org";
    mary.HomePage = "http://mary.example/about";
    // The dialog works on a contact made here, not on one from a file. It is not run as a modal
    // dialog; clicking the button directly is enough. The address differs from the first one, so
    // the two openings cannot be mixed up.
    TfrmContactProperties props(mary, "Contacts");
    QVERIFY(props.btnVisitHomePage()->isEnabled());
    QTest::mouseClick(props.btnVisitHomePage(), Qt::LeftButton);
    // The script runs as a separate process, so its file may not exist yet. An empty string then
    // stands for "nothing so far" and the comparison below tries again for up to ten seconds.
    auto seenText = [&] {
      QFile f(seen);
      return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(seenText(), QString("http://mary.example/about"), 10000);
    QCOMPARE(opened.size(), 1);  // not through the desktop this time
    // Both settings are global, and the hook refers to the list that is about to go, so they are
    // put back here.
    settings::desktopHooks() = {};
    setOpenLinkHandler(nullptr);
  }

  // File > Import contacts reads a .vcf into the shown group, File >
  // Export group writes it; parlivo-cli does the same on a profile.
  void vcardImportAndExport() {
    const QString vcf = m_tmp->path() + "/in.vcf";
    // Two cards, one of version 3.0 with an N line and one of version 4.0 without it, so both
    // forms have to be read.
    write(vcf.toStdString(),
          "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Carl Card\r\nN:Card;Carl;;;\r\nEMAIL:carl@cards.example\r\n"
          "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:4.0\r\nFN:Dora "
          "Deck\r\nEMAIL:dora@cards.example\r\nEND:VCARD\r\n");
    TfrmAddressBook* w = TfrmAddressBook::showAddressBook();
    QStringList fileItems;
    // The first menu of the bar is File; separators are left out so that only the real entries and
    // their order are compared.
    for (QAction* a : w->menuBar()->actions().at(0)->menu()->actions())
      if (!a->isSeparator()) fileItems << a->text();
    QCOMPARE(fileItems, (QStringList{"&Import contacts...", "&Export group...", "&Close"}));
    // Replaces the file chooser. The flag tells saving from opening, so export gets out.vcf and
    // import gets the prepared file.
    w->fileDialogHook = [&](bool save) { return save ? m_tmp->path() + "/out.vcf" : vcf; };
    w->action("mnuImportContacts")->trigger();
    QCOMPARE(column(w->lstContacts(), 0),
             (QStringList{"Carl Card", "Dora Deck", "John Doe", "Mary Smith", "No Mail"}));
    maybeScreenshot(*w, "vcard_import");
    // A .vcf dropped on the Work group goes into that group.
    {
      QTreeWidgetItem* work = w->tvGroups()->topLevelItem(1);
      QCOMPARE(work->text(0), QString("Work"));
      // The rectangle of an item is in viewport coordinates, so the events below go to the
      // viewport and not to the tree widget itself.
      const QPoint at = w->tvGroups()->visualItemRect(work).center();
      QMimeData md;
      md.setUrls({QUrl::fromLocalFile(vcf)});
      // A drop is preceded by an accepted drag enter in real use, so both events are sent in that
      // order with the same data.
      QDragEnterEvent enter(at, Qt::CopyAction, &md, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(w->tvGroups()->viewport(), &enter);
      QVERIFY(enter.isAccepted());
      QDropEvent drop(QPointF(at), Qt::CopyAction, &md, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(w->tvGroups()->viewport(), &drop);
      QVERIFY(drop.isAccepted());
      // The list now shows Work, although Contacts was current before: a drop also switches to the
      // group that received the contacts.
      QCOMPARE(column(w->lstContacts(), 0), (QStringList{"Boss", "Carl Card", "Dora Deck"}));
      // Export writes the group that is shown. Without going back to Contacts it would write the
      // three contacts of Work, not the five expected below.
      w->tvGroups()->setCurrentItem(w->tvGroups()->topLevelItem(0));
    }
    w->action("mnuExportGroup")->trigger();
    QFile out(m_tmp->path() + "/out.vcf");
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(out.readAll());
    // Three contacts from init() and two imported ones make five, so No Mail is written too, even
    // without an address.
    QCOMPARE(written.count("BEGIN:VCARD"), 5);
    QVERIFY(written.contains("EMAIL:dora@cards.example") || written.contains("EMAIL;"));
    QVERIFY(m_errors.isEmpty());

    // The command line, on a profile of its own.
    QTemporaryDir other;
    // The closing slash is needed, because file and folder names are appended to this string
    // directly.
    const QString profile = other.path() + "/";
    {
      settings::TIniFile ini((profile + "PV35_Options.ini").toStdString());
      ini.writeString("Locations", "Mail", (profile + "Mail/").toStdString());
      ini.writeString("Locations", "Contacts", (profile + "Contacts/").toStdString());
      QVERIFY(ini.updateFile());
    }
    QDir().mkpath(profile + "Mail");
    QDir().mkpath(profile + "Contacts");
    // Runs the program once and returns its exit code and what it wrote to standard error, where
    // the summary is expected. The two variables keep it on the temporary profile and away from
    // the data of whoever runs the tests.
    auto cli = [&](const QStringList& args) {
      QProcess p;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("PARLIVO_HOME", profile);
      env.insert("XDG_DATA_HOME", profile + "data");
      p.setProcessEnvironment(env);
      p.start(QString::fromUtf8(PARLIVO_CLI_EXE), args);
      p.waitForFinished(20000);
      return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
    };
    auto [rc, text] = cli({"import-vcard", vcf});
    QCOMPARE(rc, 0);
    QVERIFY2(text.contains("2 contact(s) imported into Contacts"), qPrintable(text));
    // rc and text are names for the parts of the first result; std::tie assigns the next results
    // to those same two.
    std::tie(rc, text) = cli({"export-vcard", "Contacts", profile + "back.vcf"});
    QCOMPARE(rc, 0);
    QFile back(profile + "back.vcf");
    QVERIFY(back.open(QIODevice::ReadOnly));
    const QString again = QString::fromUtf8(back.readAll());
    // The profile started without contacts, so the export must hold just the two cards that were
    // imported.
    QCOMPARE(again.count("BEGIN:VCARD"), 2);
    QVERIFY(again.contains("Carl Card") && again.contains("Dora Deck"));
    // A file that does not exist must show in the exit code, so that a script calling the program
    // can notice it.
    std::tie(rc, text) = cli({"import-vcard", profile + "missing.vcf"});
    QVERIFY(rc != 0);
  }

  void groupsCreateRenameDeleteAndDrag() {
    ContactPane pane;
    LoadContactGroups();
    TfrmAddressBook* w = TfrmAddressBook::showAddressBook();
    m_dialog = [](QDialog& d) {
      auto& dlg = dynamic_cast<TfrmAddGroup&>(d);
      [&] {
        QCOMPARE(dlg.windowTitle(), QString("Add contact group"));
        QVERIFY(!dlg.btnOK()->isEnabled());
      }();
      QTest::keyClicks(dlg.edtName(), "Friends");
      return int(QDialog::Accepted);
    };
    w->action("mnuNewGroup")->trigger();
    QCOMPARE(column(w->tvGroups(), 0), (QStringList{"Contacts", "Work", "Friends"}));
    // The pane's group box follows the window without being told by the test: Contacts, Work and
    // Friends make three.
    QCOMPARE(pane.cmbGroups()->count(), 3);
    // A bad name is refused with its message.
    m_dialog = [](QDialog& d) {
      // The group name becomes part of a file name such as Pals.mcg in the contacts folder, so a
      // slash could lead out of that folder. The dialog is accepted here; the refusal comes
      // afterwards as an error message.
      QTest::keyClicks(dynamic_cast<TfrmAddGroup&>(d).edtName(), "../up");
      return int(QDialog::Accepted);
    };
    w->action("mnuNewGroup")->trigger();
    QCOMPARE(m_errors, QStringList{"A group name cannot contain \"/\"."});
    QCOMPARE(w->tvGroups()->topLevelItemCount(), 3);

    // Rename by in-place editing.
    w->tvGroups()->topLevelItem(2)->setText(0, "Pals");
    QCOMPARE(QString::fromStdString(groupNames()[2]), QString("Pals"));
    QVERIFY(std::filesystem::exists(shell::paths().ContactsFolder + "Pals.mcg"));
    QCOMPARE(pane.cmbGroups()->itemText(2), QString("Pals"));
    // Contacts cannot be renamed: its row lacks the editable flag, so no editor would open on it.
    QVERIFY(!(w->tvGroups()->topLevelItem(0)->flags() & Qt::ItemIsEditable));

    // Drag Mary from Contacts onto Pals: moved; with Ctrl: copied.
    w->tvGroups()->setCurrentItem(w->tvGroups()->topLevelItem(0));
    w->lstContacts()->clearSelection();
    w->lstContacts()->topLevelItem(column(w->lstContacts(), 0).indexOf("Mary Smith"))->setSelected(true);
    // The drag is driven by calls instead of mouse moves, in the order begin, drop, end. The
    // selection must be made before the beginning, as it says which contacts are carried.
    w->beginContactDrag();
    QVERIFY(!w->canDropOn(w->tvGroups()->topLevelItem(0)));  // not onto its own group
    // The second argument chooses between moving (false) and copying (true).
    w->dropContactsOnGroup(w->tvGroups()->topLevelItem(2), false);
    // Until the drag ends, the list shows the target group, Pals, which holds just Mary. Ending
    // the drag returns to the group it started from, as the next check shows.
    QCOMPARE(column(w->lstContacts(), 0), QStringList{"Mary Smith"});
    w->endContactDrag();
    QCOMPARE(w->tvGroups()->currentItem(), w->tvGroups()->topLevelItem(0));
    QVERIFY(!settings::TIniFile(contactsFile()).sectionExists("Mary Smith"));
    QVERIFY(settings::TIniFile(GetGroupFileName("Pals")).sectionExists("Mary Smith"));
    w->lstContacts()->clearSelection();
    w->lstContacts()->topLevelItem(column(w->lstContacts(), 0).indexOf("John Doe"))->setSelected(true);
    w->beginContactDrag();
    w->dropContactsOnGroup(w->tvGroups()->topLevelItem(1), true);
    w->endContactDrag();
    // John is found in both files after the copy, whereas Mary is now found in Pals alone.
    QVERIFY(settings::TIniFile(contactsFile()).sectionExists("John Doe"));
    QVERIFY(settings::TIniFile(GetGroupFileName("Work")).sectionExists("John Doe"));

    // Delete: refused on Contacts, done without question elsewhere.
    w->tvGroups()->setCurrentItem(w->tvGroups()->topLevelItem(0));
    QString shown;
    m_dialog = [&shown](QDialog& d) {
      auto& box = dynamic_cast<QMessageBox&>(d);
      // Title and text are joined so that one comparison covers both and a failure prints both.
      shown = box.windowTitle() + ": " + box.text();
      return int(QMessageBox::Ok);
    };
    w->action("mnuDeleteGroup")->trigger();
    QCOMPARE(shown, QString("Delete disallowed: You cannot delete this group."));
    QVERIFY(std::filesystem::exists(contactsFile()));
    w->tvGroups()->setCurrentItem(w->tvGroups()->topLevelItem(2));
    w->action("mnuDeleteGroup")->trigger();
    QCOMPARE(column(w->tvGroups(), 0), (QStringList{"Contacts", "Work"}));
    QVERIFY(!std::filesystem::exists(shell::paths().ContactsFolder + "Pals.mcg"));
    QCOMPARE(pane.cmbGroups()->count(), 2);

    // Send mail to the group.
    w->tvGroups()->setCurrentItem(w->tvGroups()->topLevelItem(1));
    w->action("mnuSendMailToGroup")->trigger();
    // John's address is here because he was copied to Work above. The addresses of a group are
    // joined by commas into one recipient text.
    QCOMPARE(QString::fromStdString(m_composed.back().To), QString("boss@work.org,john@x.org"));
  }

  // The picker is used without running it as a modal dialog: rows are selected, buttons clicked
  // and the result read with addresses(). The second half goes through pickContactsInto(), where
  // the dialog hook acts as the user.
  void pickerReturnsChosenAddresses() {
    TfrmBrowseContacts dlg;
    QCOMPARE(column(dlg.lstContacts(), 0), (QStringList{"John Doe", "Mary Smith", "No Mail"}));
    QVERIFY(!dlg.btnOK()->isEnabled());
    dlg.lstContacts()->topLevelItem(0)->setSelected(true);
    QTest::mouseClick(dlg.btnAdd(), Qt::LeftButton);
    // A chosen contact leaves the list on offer, so it cannot be added twice.
    QCOMPARE(column(dlg.lstContacts(), 0), (QStringList{"Mary Smith", "No Mail"}));
    dlg.tvGroups()->setCurrentItem(dlg.tvGroups()->topLevelItem(1));
    QCOMPARE(column(dlg.lstContacts(), 0), QStringList{"Boss"});
    QCOMPARE(column(dlg.lstChosen(), 0), QStringList{"John Doe"});  // the chosen rows stay
    QTest::mouseClick(dlg.btnAddAll(), Qt::LeftButton);
    // Add all has emptied the list of Work, so there is nothing left to add, while the two chosen
    // rows enable OK.
    QVERIFY(!dlg.btnAdd()->isEnabled());
    QVERIFY(dlg.btnOK()->isEnabled());
    QCOMPARE(dlg.lstChosen()->currentItem()->text(0), QString("Boss"));
    maybeScreenshot(dlg, "browse_contacts");
    // The addresses come in the order in which the contacts were chosen, across groups.
    QCOMPARE(dlg.addresses(), QString("john@x.org,boss@work.org"));
    // The row added last is current. The selection is cleared first so that Remove takes John
    // alone and leaves Boss.
    dlg.lstChosen()->clearSelection();
    dlg.lstChosen()->topLevelItem(0)->setSelected(true);
    QTest::mouseClick(dlg.btnRemove(), Qt::LeftButton);
    QCOMPARE(dlg.addresses(), QString("boss@work.org"));

    // The helper for other windows' address fields.
    QLineEdit to;
    to.setText("a@b.c");
    m_dialog = [](QDialog& d) {
      auto& b = dynamic_cast<TfrmBrowseContacts&>(d);
      b.lstContacts()->clearSelection();
      b.lstContacts()->topLevelItem(1)->setSelected(true);  // Mary
      QTest::mouseClick(b.btnAdd(), Qt::LeftButton);
      return int(QDialog::Accepted);
    };
    QVERIFY(pickContactsInto(&to));
    // The pick is appended after a comma, so an address already typed in the field is kept.
    QCOMPARE(to.text(), QString("a@b.c,ms@x.org"));
  }

  void completionOnALineEdit_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    // "jo" begins both the name John Doe and his address; the bare address is expected, not the
    // form with the name.
    QTest::newRow("email") << ""
                           << "jo"
                           << "john@x.org"
                           << "hn@x.org";
    QTest::newRow("name") << ""
                          << "Mary"
                          << "Mary Smith <ms@x.org>"
                          << " Smith <ms@x.org>";
    // The part after the last comma is completed on its own. "ma" becomes "Ma", as the contact's
    // own spelling replaces what was typed, and the blank after the comma goes away.
    QTest::newRow("after comma") << "addr@y.org, "
                                 << "ma"
                                 << "addr@y.org,Mary Smith <ms@x.org>"
                                 << "ry Smith <ms@x.org>";
  }

  void completionOnALineEdit() {
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QWidget window;
    QLineEdit* edit = new QLineEdit(&window);
    // Declared after the window, so it is destroyed first, while the line edit it is attached to
    // still exists.
    AddressCompleter completer;
    completer.attach(edit);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    // Contacts are loaded in the background. Keys typed before that is done are not completed, so
    // the test waits here before typing.
    QTRY_VERIFY(completer.ready());
    edit->setText(before);
    QTest::keyClicks(edit, typed);
    // The completion comes a moment after the last key, from a timer, so the text is compared
    // repeatedly until it fits.
    QTRY_COMPARE(edit->text(), text);
    QCOMPARE(edit->selectedText(), selected);
    QCOMPARE(edit->cursorPosition(), int(text.size() - selected.size()));
    if (QString(QTest::currentDataTag()) == "email") maybeScreenshot(window, "completion");
  }

  void noCompletionOnMovingKeysWhenOffOrBeforeReady() {
    QWidget window;
    QLineEdit* edit = new QLineEdit(&window);
    // A group file that is a pipe: the loader waits in it until the test writes.
    const std::string pipe = shell::paths().ContactsFolder + "Slow.mcg";
    // Opening a pipe for reading blocks until someone opens it for writing, which holds the loader
    // for as long as the test needs. The pipe has to exist before LoadContactGroups() so that it
    // is taken in as a group.
    QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
    LoadContactGroups();
    // Feeds the pipe on every way out, so the loader can always end.
    struct Feeder {
      std::string path;
      bool fed = false;
      bool feed() {
        // Runs at most once: the destructor calls it again, and opening the pipe a second time,
        // with no reader left, would block. The flag is therefore set before the open.
        if (fed) return true;
        fed = true;
        int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0) return false;
        // The text is 17 bytes: 4 for "[P]" and its line end, 12 for "Email=pipe@x" and 1 for the
        // last line end.
        bool ok = ::write(fd, "[P]\nEmail=pipe@x\n", 17) == 17;
        ::close(fd);
        return ok;
      }
      ~Feeder() { feed(); }
    };
    auto completer = std::make_unique<AddressCompleter>();
    // Must be declared after the completer. Locals are destroyed in reverse order, so on an early
    // return the pipe is fed first and the completer's loader can finish before the completer
    // goes.
    Feeder feeder{pipe};
    completer->attach(edit);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QTest::keyClicks(edit, "jo");
    // Longer than the waits used below, so a completion started by these keys would have had time
    // to appear.
    QTest::qWait(400);
    QVERIFY(!completer->ready());
    QCOMPARE(edit->text(), QString("jo"));
    QVERIFY(feeder.feed());
    QTRY_VERIFY(completer->ready());
    // Arrow keys, Home, Backspace and Delete never complete.
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home,
                        Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Shift}) {
      // Set again for each key, because Backspace changes it; "jo" would be completed if the key
      // were a letter.
      edit->setText("jo");
      QTest::keyClick(edit, key);
      // Checked straight after the key, so it shows that no completion was even scheduled; the
      // wait that follows catches one arriving by another way.
      QVERIFY(!completer->timer()->isActive());
      QTest::qWait(300);
      // A limit and not an exact text, because Backspace leaves "j" while the other keys leave
      // "jo". A completed text would be longer.
      QVERIFY2(edit->text().size() <= 2, qPrintable(edit->text()));
    }
    completer->setEnabled(false);
    edit->clear();
    QTest::keyClicks(edit, "jo");
    QTest::qWait(300);
    QCOMPARE(edit->text(), QString("jo"));
    completer->setEnabled(true);
    edit->clear();
    QTest::keyClicks(edit, "pi");
    // This address came through the pipe, so the delayed group was really loaded, and switching
    // completion off and on again did not lose it.
    QTRY_COMPARE(edit->text(), QString("pipe@x"));
  }

  // The book has 20000 contacts with 200 characters of notes each, about 4 MB in the notes alone.
  // Zelda is the last section, so her completion shows that the file was read to its end.
  void largeAddressBookLoadsBehind() {
    std::string big;
    for (int i = 0; i < 20000; ++i)
      big += "[Person " + std::to_string(i) + "]\nEmail=p" + std::to_string(i) +
             "@big.org\nNotes=" + std::string(200, 'n') + "\n";
    big += "[Zelda]\nEmail=zelda@x.org\n";
    write(shell::paths().ContactsFolder + "Big.mcg", big);
    // The new file is not among the groups loaded in init(), so they are loaded again before a
    // completer is made.
    LoadContactGroups();
    QWidget window;
    QLineEdit* edit = new QLineEdit(&window);
    {
      // Closing right after opening does not wait for the whole book.
      AddressCompleter early;
    }
    AddressCompleter completer;
    completer.attach(edit);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    // Allows far more time than the default, as the whole book must be read first.
    QTRY_VERIFY_WITH_TIMEOUT(completer.ready(), 20000);
    QTest::keyClicks(edit, "zel");
    QTRY_COMPARE(edit->text(), QString("zelda@x.org"));
  }
};

// Supplies main() with an application object, which the widgets need, and runs the private slots
// of the class.
QTEST_MAIN(TestAddressBook)
#include "tst_addressbook.moc"
