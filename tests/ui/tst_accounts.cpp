// Drives the account windows offscreen: new account, properties, the
// accounts list (check box, rename, delete, default) and the selection.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "core/mailops/accounts.h"
#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "tests/ui/screenshot.h"
#include "ui/base/modal.h"
#include "ui/mailops/frm_account_properties.h"
#include "ui/mailops/frm_accounts.h"
#include "ui/mailops/frm_add_account.h"
#include "ui/mailops/frm_select_accounts.h"
#include "ui/shell/frm_error_dialog.h"

using namespace parlivo;
using parlivo::settings::TIniFile;

// Runs each test slot in its own temporary folder: init points the program's paths there, and
// cleanup takes the hooks away again. Tests either build a dialog directly and work its widgets,
// or set a modal hook that plays the user when the code under test opens a dialog itself. Results
// are checked both in the widgets and in the accounts file, which is read again after the action.
// Error dialogs are not answered by hand; a second hook copies their text into a shared list that
// the tests compare. The hooks, the paths and the reporter are process-wide, so a test must not
// rely on what an earlier one set.
class TestAccountWindows : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> m_tmp;
  // Handed to the shell by address in init, so it has to outlive the tests; as a member it does.
  UiErrorReporter m_reporter;
  // Texts of the error dialogs raised during the current test, in order. init empties it, so a
  // test can compare the whole list.
  QStringList m_errors;

  std::string accounts() const { return shell::paths().AccountsFile; }
  // Builds a new TIniFile for each call, so a value written a moment ago is not hidden by an older
  // reader. The marker "<absent>" keeps a missing key apart from one that is there but empty; the
  // certificate and Cancel checks depend on that difference.
  std::string key(const std::string& section, const std::string& k) const {
    return TIniFile(accounts()).readString(section, k, "<absent>");
  }
  // Replaces the whole file with raw INI text, so a caller must scramble a password itself. The
  // QFile closes at the end of the function, which puts the text on disk before a window reads it.
  // A failing QVERIFY leaves only this helper; the calling test goes on.
  void writeAccounts(const QByteArray& text) {
    QFile f(QString::fromStdString(accounts()));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  // Column 1 holds the name; column 0 is the check box and column 2 the address. The order is that
  // of the rows, so comparisons with it also check the sorting of the list.
  QStringList names(TfrmAccounts& w) {
    QStringList out;
    for (int i = 0; i < w.lstAccounts()->topLevelItemCount(); ++i)
      out << w.lstAccounts()->topLevelItem(i)->text(1);
    return out;
  }

 private slots:
  // Qt Test calls this before each test function and before each data row. The folder comes first
  // because both paths below are built from it. Replacing m_tmp also deletes the previous test's
  // folder with its accounts and key.
  void init() {
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    shell::loadPaths(m_tmp->path().toStdString());
    shell::setUserKeyPath((m_tmp->path() + "/user.key").toStdString());
    shell::setErrorReporter(&m_reporter);
    m_errors.clear();
    UiErrorReporter::setDialogHook([this](TfrmErrorDialog& d) { m_errors << d.memMessage()->toPlainText(); });
    setModalHook({});
  }
  // Runs even when a test stopped early at a failed check. Some hooks hold references to locals of
  // their test, so one left in place would point at variables that are gone.
  void cleanup() {
    setModalHook({});
    UiErrorReporter::setDialogHook({});
  }

  void newAccountDefaultsAndDoneEnabling() {
    TfrmAddAccount d;
    QCOMPARE(d.windowTitle(), QString("Create new account"));
    QCOMPARE(d.pages()->tabText(0), QString("General"));
    QCOMPARE(d.pages()->tabText(1), QString("Server settings"));
    QCOMPARE(d.edtAccountName()->text(), QString("My mail account"));
    QCOMPARE(d.edtPOP3Port()->text(), QString("110"));
    QVERIFY(d.chkDefault()->isChecked());
    QCOMPARE(d.chkDefault()->text(), QString("Send new mail with this account by default"));
    QCOMPARE(d.cboPOP3Security()->currentText(), QString("STARTTLS (STLS)"));
    QCOMPARE(d.cboSMTPSecurity()->currentText(), QString("STARTTLS"));
    QCOMPARE(d.edtSMTPPort()->text(), QString("587"));
    QVERIFY(!d.edtSMTPUserID()->isEnabled());
    d.show();
    // Focus can only be checked once the window is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(QApplication::focusWidget(), d.edtAccountName());
    maybeScreenshot(d, "add_account_general");
    d.pages()->setCurrentIndex(1);
    maybeScreenshot(d, "add_account_server");
    QVERIFY(d.btnDone()->isEnabled());
    // Done follows the account name: empty turns it off, and a single character is enough to turn
    // it on again.
    d.edtAccountName()->clear();
    QVERIFY(!d.btnDone()->isEnabled());
    QTest::keyClicks(d.edtAccountName(), "x");
    QVERIFY(d.btnDone()->isEnabled());
  }

  // Index 0 is no encryption, 1 STARTTLS and 2 SSL/TLS. The dialog starts at 1, so the cases take
  // SMTP from 587 to 465, 25 and back to 587, and the port found at each step is the usual one of
  // the mode just left.
  void choosingSecuritySetsTheUsualPort() {
    TfrmAddAccount d;
    struct {
      int index;
      QString pop3, smtp;
    } cases[] = {{2, "995", "465"}, {0, "110", "25"}, {1, "110", "587"}};
    for (const auto& c : cases) {
      d.cboPOP3Security()->setCurrentIndex(c.index);
      // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
      // the test emits it.
      emit d.cboPOP3Security()->activated(c.index);
      d.cboSMTPSecurity()->setCurrentIndex(c.index);
      emit d.cboSMTPSecurity()->activated(c.index);
      QCOMPARE(d.edtPOP3Port()->text(), c.pop3);
      QCOMPARE(d.edtSMTPPort()->text(), c.smtp);
    }
  }

  // A port the user typed stays whatever mode is chosen; the usual port of
  // the previous mode (or none) follows the mode. Both dialogs, chosen
  // through the real combo box.
  void choosingSecurityKeepsATypedPort_data() {
    QTest::addColumn<bool>("properties");
    QTest::addColumn<QString>("typed");  // typed into the POP3 port before choosing SSL/TLS
    QTest::addColumn<QString>("expected");
    // 1995 is not the usual port of any mode, so it must survive the change.
    QTest::newRow("new account, typed") << false << "1995"
                                        << "1995";
    QTest::newRow("new account, usual") << false << "110"
                                        << "995";
    // An empty field counts as not typed and gets the port of the chosen mode.
    QTest::newRow("new account, empty") << false << ""
                                        << "995";
    QTest::newRow("properties, typed") << true << "2110"
                                       << "2110";
    QTest::newRow("properties, usual") << true << "110"
                                       << "995";
  }

  // Both dialogs go through the same steps; only where the combo box and the port field come from
  // differs. The two raw pointers belong to the dialog and are valid as long as owner holds it.
  void choosingSecurityKeepsATypedPort() {
    QFETCH(bool, properties);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // Only the properties dialog needs this account. It starts at mode 0, while the new account
    // dialog starts at 1.
    writeAccounts("[Work]\nPOP3Server=pop.x\nPOP3Port=110\nPOP3Security=0\n");
    std::unique_ptr<QDialog> owner;
    QComboBox* box = nullptr;
    QLineEdit* port = nullptr;
    if (properties) {
      auto* d = new TfrmAccountProperties("Work");
      owner.reset(d);
      box = d->cboPOP3Security();
      port = d->edtPOP3Port();
    } else {
      auto* d = new TfrmAddAccount;
      owner.reset(d);
      box = d->cboPOP3Security();
      port = d->edtPOP3Port();
    }
    owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
    port->setText(typed);
    // The user opens the list and picks SSL/TLS with the keyboard.
    box->setFocus();
    box->setCurrentIndex(box->currentIndex());
    while (box->currentIndex() != 2) QTest::keyClick(box, Qt::Key_Down);
    // In the row "properties, usual" the keys pass through mode 1 on the way: 110 stays 110 at
    // STARTTLS and becomes 995 at SSL/TLS. A typed 2110 passes both steps unchanged.
    QCOMPARE(port->text(), expected);
    // Back to the first mode: a typed port still stays; the usual one follows.
    while (box->currentIndex() != 0) QTest::keyClick(box, Qt::Key_Up);
    // expected equals typed only in the rows with a port of the user's own, such as 1995, and
    // there it must still stand. The rows that began with 110 or nothing reached 995 and must now
    // be back at 110.
    QCOMPARE(port->text(), expected == typed && typed != "110" && !typed.isEmpty() ? typed : QString("110"));
  }

  void doneCreatesTheAccountAndRefusesADuplicate() {
    {
      TfrmAddAccount d;
      // Brackets and an equals sign have a meaning in an INI file, and the name becomes a section
      // name, so this one checks that they and the UTF-8 letter come back intact.
      d.edtAccountName()->setText(QString::fromUtf8("B\xC3\xBCro [1] = main"));
      d.edtUserID()->setText("ann");
      d.edtPassword()->setText("pw");
      d.edtPOP3Port()->setText("abc");
      d.chkLeaveMail()->setChecked(true);
      d.chkSMTPAuth()->setChecked(true);
      d.edtSMTPUserID()->setText("ann-smtp");
      QTest::mouseClick(d.btnDone(), Qt::LeftButton);
      QCOMPARE(d.result(), int(QDialog::Accepted));
    }
    const std::string name = "B\xC3\xBCro [1] = main";
    QCOMPARE(mailops::accountNames(), std::vector<std::string>{name});
    QCOMPARE(key(name, "UserID"), std::string("ann"));
    // The password is stored scrambled, so it is compared after unscrambling.
    QCOMPARE(shell::UnscrambleText(key(name, "Password")), std::string("pw"));
    // The port is stored as typed, even when it is not a number.
    QCOMPARE(key(name, "POP3Port"), std::string("abc"));
    QCOMPARE(key(name, "LeaveMailOnServer"), std::string("1"));
    // The security box was not touched, so this is the index of the default, STARTTLS.
    QCOMPARE(key(name, "SMTPSecurity"), std::string("1"));
    QCOMPARE(key(name, "SMTPAuth"), std::string("1"));
    QCOMPARE(key(name, "SMTPUserID"), std::string("ann-smtp"));
    // The box for the default account is ticked from the start, so the first account becomes the
    // default without further action.
    QCOMPARE(mailops::GetDefaultAccount(), name);

    const std::string before = TIniFile(accounts()).readSections().front();
    TfrmAddAccount d;
    d.show();
    // The same name with its ASCII letters in the other case; the ü is the same in both. It still
    // counts as a duplicate.
    d.edtAccountName()->setText(QString::fromUtf8("b\xC3\xBCRO [1] = MAIN"));
    d.chkDefault()->setChecked(false);
    // Leaves the first page on purpose, so that the check below can see the refusal bring the user
    // back to it.
    d.pages()->setCurrentIndex(1);
    QTest::mouseClick(d.btnDone(), Qt::LeftButton);
    QCOMPARE(m_errors, QStringList{"An account with the same name already exists!"});
    QVERIFY(d.isVisible());
    QCOMPARE(d.pages()->currentIndex(), 0);
    // The refused account must not have left a second section behind.
    QCOMPARE(TIniFile(accounts()).readSections().size(), size_t(1));
  }

  void propertiesFillWriteAndForgetCertificates() {
    writeAccounts("[Work]\nName=Ann\nEmail=ann@x\nPOP3Port=995\nSMTPPort=465\nPassword=" +
                  QByteArray::fromStdString(shell::ScrambleText("old")) +
                  "\nPOP3Security=2\nSMTPSecurity=2\nPOP3TrustedCert=AA:BB\nSMTPTrustedCert=CC:DD\n"
                  "SignatureToUse=Formal\nDoNotCheckMail=-1\n");
    {
      // Has to be on disk before the dialog is built, since the signature box offers these
      // sections. The inner block closes the file in time.
      QFile sig(QString::fromStdString(shell::paths().SignaturesFile));
      QVERIFY(sig.open(QIODevice::WriteOnly));
      sig.write("[Casual]\nFile=a.txt\n[Formal]\nFile=b.txt\n");
    }
    {
      TfrmAccountProperties d("Work");
      QCOMPARE(d.windowTitle(), QString("Account properties"));
      QCOMPARE(d.pages()->currentIndex(), 0);
      QCOMPARE(d.pages()->tabText(3), QString("Signature"));
      QCOMPARE(d.edtName()->text(), QString("Ann"));
      QCOMPARE(d.edtPassword()->text(), QString("old"));
      QCOMPARE(d.cboPOP3Security()->currentText(), QString("SSL/TLS"));
      QCOMPARE(d.cboSignature()->currentText(), QString("Formal"));
      // The file holds -1, which counts as set just as 1 does.
      QVERIFY(d.chkDoNotCheck()->isChecked());
      QCOMPARE(d.lblPOP3Cert()->text(), QString("AA:BB"));
      maybeScreenshot(d, "account_properties_personal");
      d.pages()->setCurrentIndex(1);
      maybeScreenshot(d, "account_properties_server");
      d.pages()->setCurrentIndex(2);
      maybeScreenshot(d, "account_properties_advanced");
      d.pages()->setCurrentIndex(3);
      maybeScreenshot(d, "account_properties_signature");
      d.edtOrganization()->setText("ACME");
      // Forgetting a certificate is only noted in the dialog. Cancel drops it together with the
      // edited organization, so the file keeps AA:BB and gets no Organization key.
      QTest::mouseClick(d.btnForgetPOP3Cert(), Qt::LeftButton);
      QVERIFY(!d.btnForgetPOP3Cert()->isEnabled());
      QTest::mouseClick(d.btnCancel(), Qt::LeftButton);
    }
    QCOMPARE(key("Work", "Organization"), std::string("<absent>"));
    QCOMPARE(key("Work", "POP3TrustedCert"), std::string("AA:BB"));

    // Plays the user inside ShowAccountProperties, and its return value stands for the result of
    // the dialog. Any other dialog is rejected, so that an unexpected one cannot block the run.
    setModalHook([](QDialog& dlg) {
      auto* d = qobject_cast<TfrmAccountProperties*>(&dlg);
      if (!d) return int(QDialog::Rejected);
      d->edtOrganization()->setText("ACME");
      d->edtPassword()->setText("new");
      d->chkDoNotCheck()->setChecked(false);
      d->cboSignature()->setCurrentIndex(0);
      QTest::mouseClick(d->btnForgetPOP3Cert(), Qt::LeftButton);
      QTest::mouseClick(d->btnOK(), Qt::LeftButton);
      return d->result();
    });
    QVERIFY(ShowAccountProperties("Work"));
    QCOMPARE(key("Work", "Organization"), std::string("ACME"));
    QCOMPARE(shell::UnscrambleText(key("Work", "Password")), std::string("new"));
    QCOMPARE(key("Work", "DoNotCheckMail"), std::string("0"));
    // The first entry of the signature box means no signature and is written as an empty value.
    QCOMPARE(key("Work", "SignatureToUse"), std::string(""));
    // A forgotten certificate leaves an empty value, not "<absent>". The SMTP certificate was not
    // touched and stays.
    QCOMPARE(key("Work", "POP3TrustedCert"), std::string(""));
    QCOMPARE(key("Work", "SMTPTrustedCert"), std::string("CC:DD"));
    QCOMPARE(key("Work", "POP3Port"), std::string("995"));
  }

  void accountsWindowRowsAndCheckBox() {
    // Two has no Email, so its row is expected to show the reply address instead.
    writeAccounts("[One]\nEmail=one@x\n[Two]\nReplyAddress=two@x\nDoNotCheckMail=1\n");
    QVERIFY(mailops::SetDefaultAccount("Two"));
    TfrmAccounts w;
    QCOMPARE(w.windowTitle(), QString("Accounts"));
    QCOMPARE(w.lstAccounts()->headerItem()->text(1), QString(" Name"));
    QCOMPARE(w.lstAccounts()->headerItem()->text(2), QString(" Email"));
    QCOMPARE(names(w), (QStringList{"One", "Two"}));
    QTreeWidgetItem* two = w.lstAccounts()->topLevelItem(1);
    QCOMPARE(two->text(2), QString("two@x"));
    // The check box is the reverse of DoNotCheckMail: a value of 1 shows as unticked.
    QCOMPARE(two->checkState(0), Qt::Unchecked);
    // Icons with different cache keys are different images, so the default account Two can be told
    // from One by its icon.
    QVERIFY(two->icon(1).cacheKey() != w.lstAccounts()->topLevelItem(0)->icon(1).cacheKey());
    QVERIFY(!w.btnProperties()->isEnabled());
    QVERIFY(!w.btnDelete()->isEnabled());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    maybeScreenshot(w, "accounts");

    // A click in the check-box column toggles and writes at once.
    QTreeWidgetItem* one = w.lstAccounts()->topLevelItem(0);
    QRect r = w.lstAccounts()->visualItemRect(one);
    // A point 12 pixels into column 0, at the middle of the row, where the check box is drawn. The
    // row rectangle is in viewport coordinates, so the click goes to the viewport and not to the
    // tree itself.
    const QPoint box(w.lstAccounts()->header()->sectionPosition(0) + 12, r.center().y());
    QTest::mouseClick(w.lstAccounts()->viewport(), Qt::LeftButton, {}, box);
    QCOMPARE(one->checkState(0), Qt::Unchecked);
    // One had no such key before. Unticking writes -1, and ticking again writes 0 instead of
    // removing the key.
    QCOMPARE(key("One", "DoNotCheckMail"), std::string("-1"));
    QTest::mouseClick(w.lstAccounts()->viewport(), Qt::LeftButton, {}, box);
    QCOMPARE(key("One", "DoNotCheckMail"), std::string("0"));
    // The same clicks also made the row current, which enables the button that was off at the
    // start.
    QVERIFY(w.btnProperties()->isEnabled());
  }

  void renameInPlaceMovesTheDefault() {
    writeAccounts("[One]\nEmail=one@x\n[Two]\nEmail=two@x\n");
    QVERIFY(mailops::SetDefaultAccount("Two"));
    TfrmAccounts w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.lstAccounts()->setCurrentItem(w.lstAccounts()->topLevelItem(1));
    w.mnuRename()->trigger();
    // The in-place editor takes the focus when it opens, which is how the test gets hold of it.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "Zw");
    // keyClicks is meant for plain characters, so the part with the ö is inserted as text.
    editor->insert(QString::fromUtf8("\xC3\xB6lf [=]"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(names(w), (QStringList{"One", QString::fromUtf8("Zw\xC3\xB6lf [=]")}));
    // The default is kept by name, so a rename has to carry it along; otherwise it would name an
    // account that no longer exists.
    QCOMPARE(mailops::GetDefaultAccount(), std::string("Zw\xC3\xB6lf [=]"));
    QCOMPARE(key("Zw\xC3\xB6lf [=]", "Email"), std::string("two@x"));
    // Without this pause the next rename could start on a row that the rebuild is about to
    // replace.
    QTest::qWait(20);  // the rows are rebuilt in the event loop

    // A name another account has is refused with a message.
    w.lstAccounts()->setCurrentItem(w.lstAccounts()->topLevelItem(0));
    w.mnuRename()->trigger();
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "ZW");
    editor->insert(QString::fromUtf8("\xC3\xB6LF [=]"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits from the event loop.
    QTRY_COMPARE(m_errors, QStringList{"An account with the same name already exists!"});
    // After the refusal the row must show its old name again, not the text typed into the editor.
    QTRY_COMPARE(names(w), (QStringList{"One", QString::fromUtf8("Zw\xC3\xB6lf [=]")}));
  }

  void deleteAsksAndSetDefaultFromTheMenu() {
    writeAccounts("[One]\nEmail=one@x\n[Two]\nEmail=two@x\n");
    QVERIFY(mailops::SetDefaultAccount("One"));
    TfrmAccounts w;
    QCOMPARE(w.mnuSetDefault()->text(), QString("&Set as default acccount"));
    QStringList asked;
    int answer = QMessageBox::No;
    // Captures asked and answer by reference, so changing answer between the two clicks changes
    // the reply of the same hook.
    setModalHook([&](QDialog& d) {
      auto* box = qobject_cast<QMessageBox*>(&d);
      if (!box) return int(QDialog::Rejected);
      asked << box->windowTitle() + "|" + box->text() + "|" + QString::number(box->icon());
      maybeScreenshot(*box, "delete_account_confirmation");
      return answer;
    });
    w.lstAccounts()->setCurrentItem(w.lstAccounts()->topLevelItem(0));
    QTest::mouseClick(w.btnDelete(), Qt::LeftButton);
    QCOMPARE(names(w), (QStringList{"One", "Two"}));
    answer = QMessageBox::Yes;
    QTest::mouseClick(w.btnDelete(), Qt::LeftButton);
    QCOMPARE(names(w), QStringList{"Two"});
    // The question came up both times, also for the delete that was then declined.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0], QString("Confirmation|Are you certain you wish to delete this account?|%1")
                           .arg(int(QMessageBox::Warning)));
    QCOMPARE(mailops::GetDefaultAccount(), std::string("One"));  // left as it was
    w.lstAccounts()->setCurrentItem(w.lstAccounts()->topLevelItem(0));
    w.mnuSetDefault()->trigger();
    QCOMPARE(mailops::GetDefaultAccount(), std::string("Two"));
  }

  void newAndPropertiesFromTheWindowRebuild() {
    // One hook serves both dialogs the window opens and tells them apart by type. Each is filled
    // in and closed with its own button, so the window sees a real result.
    setModalHook([](QDialog& d) {
      if (auto* add = qobject_cast<TfrmAddAccount*>(&d)) {
        add->edtAccountName()->setText("Fresh");
        add->edtEmail()->setText("fresh@x");
        QTest::mouseClick(add->btnDone(), Qt::LeftButton);
        return add->result();
      }
      if (auto* p = qobject_cast<TfrmAccountProperties*>(&d)) {
        p->edtEmail()->setText("changed@x");
        QTest::mouseClick(p->btnOK(), Qt::LeftButton);
        return p->result();
      }
      return int(QDialog::Rejected);
    });
    TfrmAccounts w;
    QTest::mouseClick(w.btnNew(), Qt::LeftButton);
    QCOMPARE(names(w), QStringList{"Fresh"});
    w.lstAccounts()->setCurrentItem(w.lstAccounts()->topLevelItem(0));
    QTest::mouseClick(w.btnProperties(), Qt::LeftButton);
    // The row is fetched again because the list may have been rebuilt after OK, which would leave
    // an older item pointer dangling.
    QCOMPARE(w.lstAccounts()->topLevelItem(0)->text(2), QString("changed@x"));
  }

  void selectionDialog() {
    {
      TfrmSelectAccounts empty;
      QCOMPARE(empty.windowTitle(), QString("Accounts selection"));
      QVERIFY(!empty.btnOK()->isEnabled());
      // With no accounts there is nothing to select, and the result is empty rather than an empty
      // name.
      QVERIFY(!empty.selectedAccount());
    }
    writeAccounts("[One]\nEmail=a\n[Two]\nEmail=b\n");
    TfrmSelectAccounts d;
    QCOMPARE(d.lstAccounts()->count(), 2);
    QVERIFY(d.btnOK()->isEnabled());
    // The first account is selected from the start, so OK works without a click.
    QCOMPARE(*d.selectedAccount(), std::string("One"));
    maybeScreenshot(d, "select_accounts");
    d.lstAccounts()->clearSelection();
    QVERIFY(!d.btnOK()->isEnabled());
    setModalHook([](QDialog& dlg) {
      auto* s = qobject_cast<TfrmSelectAccounts*>(&dlg);
      if (!s) return int(QDialog::Rejected);
      // Item rectangles are only reliable once the list has been laid out on screen.
      if (!QTest::qWaitForWindowExposed(s)) return int(QDialog::Rejected);
      QListWidgetItem* two = s->lstAccounts()->item(1);
      QTest::mouseClick(s->lstAccounts()->viewport(), Qt::LeftButton, {},
                        s->lstAccounts()->visualItemRect(two).center());
      // A double click accepts the dialog without OK; the click before it moves the selection from
      // One to Two.
      QTest::mouseDClick(s->lstAccounts()->viewport(), Qt::LeftButton, {},
                         s->lstAccounts()->visualItemRect(two).center());
      return s->result();
    });
    QCOMPARE(selectAccount().value_or("<none>"), std::string("Two"));
  }
};

// Supplies main with a QApplication and runs the private slots. The moc output is included below
// because the Q_OBJECT class lives in this .cpp and not in a header.
QTEST_MAIN(TestAccountWindows)
#include "tst_accounts.moc"
