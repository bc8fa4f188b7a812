// Drives the password prompt of a protected mailbox, alone and as the data
// module's answer to the engine's password demand.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include "core/store/data_main.h"
#include "core/store/qdb_engine.h"
#include "tests/support/recorded_errors.h"
#include "tests/ui/screenshot.h"
#include "ui/shell/frm_password_prompt.h"

using namespace parlivo;

// Checks a password dialog by typing into it, first by itself and then while a mailbox is being
// opened. The two mailbox tests write a protected store to a temporary directory, give the data
// module a prompt object and install a hook that plays the user when the dialog comes up. What the
// hook clicks decides whether OpenMailbox succeeds. The hook belongs to the prompt class and not
// to one prompt, so it is reset after each test.
class TestPasswordPrompt : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;

  // The password is set before the record is added, and the store is closed before the path is
  // returned, so the data module can open the file itself. The single record is what Count() finds
  // later.
  std::string makeProtectedMailbox(const QString& name) {
    const std::string path = (m_dir.path() + "/" + name).toStdString();
    store::TQDB db;
    db.setFileName(path);
    db.setPassword("s3cret");
    db.Add("payload", "PV35Msg_1");
    db.Close();
    return path;
  }

 private slots:
  // The hook in dataModuleOpensWithTheTypedPassword captures locals by reference and must not
  // outlive them.
  void cleanup() { UiMailboxPasswordPrompt::setDialogHook({}); }

  void windowShowsItsTextsAndMasksWithStars() {
    TfrmPasswordPrompt w("Private - password");
    QCOMPARE(w.windowTitle(), QString("Private - password"));
    QCOMPARE(w.lblTitle()->text(), QString("Password-protected folder"));
    QCOMPARE(w.lblText()->text(),
             QString("This folder is protected by a password which you need to enter now to access it"));
    QCOMPARE(w.edtPassword()->echoMode(), QLineEdit::Password);
    QCOMPARE(
        w.edtPassword()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, w.edtPassword()),
        int('*'));
    QVERIFY(!w.btnOK()->isEnabled());
    QTest::keyClicks(w.edtPassword(), "abc");
    QVERIFY(w.btnOK()->isEnabled());
    maybeScreenshot(w, "password_prompt");
    w.edtPassword()->clear();
    QVERIFY(!w.btnOK()->isEnabled());
    // Of 300 typed characters the field keeps 255.
    QTest::keyClicks(w.edtPassword(), QString(300, 'x'));
    QCOMPARE(w.edtPassword()->text().size(), 255);
  }

  void dataModuleOpensWithTheTypedPassword() {
    const std::string path = makeProtectedMailbox("Private.pvm");
    testing::RecordedErrors errors;
    UiMailboxPasswordPrompt prompt;
    store::TDataMain dm(&errors);
    dm.setPasswordPrompt(&prompt);
    QString caption;
    UiMailboxPasswordPrompt::setDialogHook([&](TfrmPasswordPrompt& d) {
      caption = d.windowTitle();
      QTest::keyClicks(d.edtPassword(), "s3cret");
      QTest::mouseClick(d.btnOK(), Qt::LeftButton);
    });
    store::TQDB* e = nullptr;
    QVERIFY(dm.OpenMailbox(path, "Test", e));
    // The caption follows the file name, so Private.pvm gives "Private - password".
    QCOMPARE(caption, QString("Private - password"));
    QCOMPARE(e->Count(), 1);
    QVERIFY(errors.shown.empty() && errors.silenced.empty());
  }

  void cancelRefusesTheMailbox() {
    const std::string path = makeProtectedMailbox("Other.pvm");
    testing::RecordedErrors errors;
    UiMailboxPasswordPrompt prompt;
    store::TDataMain dm(&errors);
    dm.setPasswordPrompt(&prompt);
    UiMailboxPasswordPrompt::setDialogHook([](TfrmPasswordPrompt& d) {
      // The right password is typed before Cancel, so the refusal can't come from a wrong one.
      QTest::keyClicks(d.edtPassword(), "s3cret");
      QTest::mouseClick(d.btnCancel(), Qt::LeftButton);
    });
    store::TQDB* e = nullptr;
    QVERIFY(!dm.OpenMailbox(path, "Test", e));
    QCOMPARE(errors.shown, std::vector<std::string>{"The password you have provided is invalid"});
    QVERIFY(errors.silenced.empty());
    QVERIFY(dm.registry().empty());
  }
};

QTEST_MAIN(TestPasswordPrompt)
#include "tst_password_prompt.moc"
