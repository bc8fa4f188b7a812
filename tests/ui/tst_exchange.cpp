// Drives the import and export windows for real (progress window, Stop,
// file choices, outcome), and parlivo-cli's import-mbox and export-mbox.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "tests/ui/screenshot.h"
#include "ui/exchange/frm_exchange.h"
#include "ui/shell/app_context.h"
#include "ui/shell/frm_error_dialog.h"

using namespace parlivo;

namespace {

QByteArray mboxOf(int count) {
  QByteArray out;
  for (int i = 0; i < count; ++i)
    out += "From ann@example.org Tue Mar  1 10:20:30 2022\nFrom: Ann <ann@example.org>\nSubject: message " +
           QByteArray::number(i) + "\nDate: Tue, 1 Mar 2022 10:20:30 +0000\n\nbody " + QByteArray::number(i) +
           "\n>From quoted\n\n";
  return out;
}

// QVERIFY here returns only from this helper: a failed open marks the test as failed, but the
// caller carries on. The file is flushed and closed when f goes out of scope, so the bytes are on
// disk when the call returns.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Counts through a TQDB of its own rather than one handed out by m_data, so the number comes from
// the file. Save on close is switched off because this object only reads.
int countOnDisk(const std::string& path) {
  store::TQDB db;
  db.setFileName(path);
  db.setSaveOnClose(false);
  return db.Count();
}

}  // namespace

// Each test gets its own temporary folder, data module and hooks from init(). The hooks stand in
// for the file choosers and message boxes, so an interactive call runs to its end without a user,
// and the test then compares m_told, m_errors and the mailbox file.
class TestExchangeWindows : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> m_tmp;
  // Holds a pointer to m_reporter, which is declared later and so would be destroyed first. The
  // reset in cleanup() ends this object while the reporter still exists.
  std::unique_ptr<store::TDataMain> m_data;
  UiErrorReporter m_reporter;
  // Texts of the error dialogs that came up during the current test, in order.
  QStringList m_errors;
  // Information boxes as "caption: text", kept apart from the errors so that a test can check that
  // an outcome was told in one way and not in both.
  QStringList m_told;

  QString path(const QString& name) const { return m_tmp->path() + "/" + name; }
  std::string mailbox(const std::string& name) const { return shell::paths().MailFolder + name + ".pvm"; }

 private slots:
  void init() {
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    shell::loadPaths(m_tmp->path().toStdString());
    QVERIFY(shell::applyFirstRunFolder(path("data/").toStdString(), nullptr));
    // Loaded again because applyFirstRunFolder has set up the data folder since the first load;
    // mailbox() takes MailFolder from the paths now in force.
    shell::loadPaths(m_tmp->path().toStdString());
    shell::setErrorReporter(&m_reporter);
    m_errors.clear();
    m_told.clear();
    UiErrorReporter::setDialogHook([this](TfrmErrorDialog& d) { m_errors << d.memMessage()->toPlainText(); });
    m_data = std::make_unique<store::TDataMain>(&m_reporter);
    setAppDataModule(m_data.get());
    ExchangeUiHooks h;
    h.information = [this](const QString& caption, const QString& text) { m_told << caption + ": " + text; };
    setExchangeUiHooks(h);
  }
  void cleanup() {
    // The hooks go first, since they can refer to locals of the test that has just ended, such as
    // steps. The module is unregistered before it is destroyed, so the application keeps no
    // pointer to a dead object.
    setExchangeUiHooks({});
    m_data->CloseAllMailboxes();
    setAppDataModule(nullptr);
    m_data.reset();
    shell::setErrorReporter(nullptr);
  }

  // Imports the same file twice into one Inbox, first stopped from inside the progress hook, then
  // to the end.
  void importShowsProgressAndStops() {
    writeBytes(path("old.mbox"), mboxOf(200));
    ExchangeUiHooks h;
    h.information = [this](const QString& c, const QString& t) { m_told << c + ": " + t; };
    int steps = 0;
    h.openFile = [this](const QString& caption, const QString& filter) {
      // The checks sit in an inner lambda without a result because QCOMPARE and QVERIFY leave with
      // a plain return, which does not compile in a lambda that returns a QString. A failed check
      // therefore still hands back the path.
      [&] {
        QCOMPARE(caption, QString("Import into Inbox"));
        QVERIFY(filter.startsWith("Mailbox files (*.mbox"));
      }();
      return path("old.mbox");
    };
    h.progress = [&steps](TfrmExchangeProgress& w) {
      // The hook can run again after the click, when the button is already disabled, so only the
      // first call checks the window and presses Stop.
      if (++steps > 1) return;
      QCOMPARE(w.windowTitle(), QString("Importing messages"));
      QCOMPARE(w.lblWhat()->text(), QString("Importing old.mbox into Inbox"));
      QCOMPARE(w.btnStop()->text(), QString("&Stop"));
      QVERIFY(w.isVisible());
      maybeScreenshot(w, "exchange_import_progress");
      QTest::mouseClick(w.btnStop(), Qt::LeftButton);
      QVERIFY(!w.btnStop()->isEnabled());
    };
    setExchangeUiHooks(h);
    auto r = importMboxInteractive(nullptr, mailbox("Inbox"));
    QVERIFY(r.stopped);
    // Stop keeps what is already in: the one message is counted in the result, told to the user
    // and found in the mailbox file.
    QCOMPARE(r.messages, 1);
    QCOMPARE(m_told, QStringList{"Import into Inbox: Stopped after 1 message."});
    QCOMPARE(countOnDisk(mailbox("Inbox")), 1);

    // Without the progress hook nobody presses Stop, so this run goes through all 200 messages.
    h.progress = nullptr;
    setExchangeUiHooks(h);
    m_told.clear();
    r = importMboxInteractive(nullptr, mailbox("Inbox"));
    QVERIFY(r.ok);
    QCOMPARE(m_told, QStringList{"Import into Inbox: 200 messages imported."});
    // 1 from the stopped run plus 200 from this one: the second import starts at the top of the
    // file again and does not skip the message that is already there.
    QCOMPARE(countOnDisk(mailbox("Inbox")), 201);
    QVERIFY(m_errors.isEmpty());
  }

  void importOfDamagedFileShowsWhereItStopped() {
    writeBytes(path("cut.mbox"), mboxOf(2) + "From ann@example.org Tue Mar  1 10:20:30 2022\nSubject: cu");
    ExchangeUiHooks h;
    h.openFile = [this](const QString&, const QString&) { return path("cut.mbox"); };
    h.information = [this](const QString& c, const QString& t) { m_told << c + ": " + t; };
    setExchangeUiHooks(h);
    auto r = importMboxInteractive(nullptr, mailbox("Inbox"));
    QCOMPARE(r.messages, 2);
    const int bytes = mboxOf(2).size();
    QCOMPARE(m_errors, QStringList{"cut.mbox ends inside the message at line 17 (byte " +
                                   QString::number(bytes) + "); the import stopped there."});
    // The error replaces the usual outcome box; the two complete messages still count as imported.
    QVERIFY(m_told.isEmpty());
  }

  // The steps build on each other: the .eml file saved from Work is the one dropped later, so
  // their order matters.
  void exportSaveAsEmlAndDrop() {
    {
      store::TQDB* db = nullptr;
      QVERIFY(m_data->OpenMailbox(mailbox("Work"), "test", db));
      store::cPV3Message m;
      m.Subject = "Re: plans/ideas?";
      m.From = "Ann <ann@example.org>";
      m.FromAddress = "ann@example.org";
      // The second line starts with "From ", which in an mbox file would look like a new message.
      // The export has to write it as ">From second".
      m.BodyLines = {"first", "From second"};
      std::string key;
      QVERIFY(m_data->AddMessage(*db, m, "PV35Msg_1", &key));
      m.Subject = "second";
      QVERIFY(m_data->AddMessage(*db, m, "PV35Msg_2", &key));
      m_data->ReleaseMailbox(db, false);
    }
    QString suggested;
    ExchangeUiHooks h;
    h.information = [this](const QString& c, const QString& t) { m_told << c + ": " + t; };
    // Accepts the proposed name inside the temporary folder and keeps it in suggested, so the test
    // can check what the user would have been offered.
    h.saveFile = [&](const QString&, const QString& name, const QString&) {
      suggested = name;
      return path(name);
    };
    h.progress = [](TfrmExchangeProgress& w) {
      QCOMPARE(w.windowTitle(), QString("Exporting messages"));
      QCOMPARE(w.lblWhat()->text(), QString("Exporting Work to Work.mbox"));
      QTest::mouseClick(w.btnStop(), Qt::LeftButton);
    };
    setExchangeUiHooks(h);
    auto r = exportMboxInteractive(nullptr, mailbox("Work"));
    QVERIFY(r.stopped);
    QCOMPARE(m_told, QStringList{"Export Work: Stopped; no file was written."});
    QVERIFY(!QFile::exists(path("Work.mbox")));
    // The trailing star also finds names that only begin with Work.mbox, so a partly written file
    // left beside the target would fail the test as well.
    QVERIFY(QDir(m_tmp->path()).entryList({"Work.mbox*"}).isEmpty());
    m_told.clear();
    h.progress = nullptr;
    setExchangeUiHooks(h);
    r = exportMboxInteractive(nullptr, mailbox("Work"));
    QVERIFY(r.ok);
    QCOMPARE(suggested, QString("Work.mbox"));
    QCOMPARE(m_told, QStringList{"Export Work: 2 messages exported."});
    QFile out(path("Work.mbox"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(out.readAll().contains("\n>From second\n"));

    r = saveMessageAsEmlInteractive(nullptr, mailbox("Work"), "PV35Msg_1");
    QVERIFY(r.ok);
    // The colon, slash and question mark of "Re: plans/ideas?" are dropped, not replaced, which
    // leaves "Re plansideas".
    QCOMPARE(suggested, QString("Re plansideas.eml"));

    writeBytes(path("photo.jpg"), "\xff\xd8\xff");
    // The picture is reported by name and does not keep the message beside it from being imported.
    r = importDroppedFiles(nullptr, mailbox("Dropped"), {path("Re plansideas.eml"), path("photo.jpg")});
    QCOMPARE(r.messages, 1);
    QCOMPARE(m_errors, QStringList{"photo.jpg is not a message file."});
    QCOMPARE(countOnDisk(mailbox("Dropped")), 1);
    QVERIFY(isDroppableMessageFile("a/B.EML"));
    QVERIFY(!isDroppableMessageFile("a/b.mbox"));
  }

  // Runs the command line program as a separate process on the folder this test has set up.
  // Archive is opened first because import-mbox refuses a mailbox that does not exist, as the last
  // step shows.
  void cliImportAndExport() {
    writeBytes(path("in.mbox"), mboxOf(3));
    {
      store::TQDB* db = nullptr;
      QVERIFY(m_data->OpenMailbox(mailbox("Archive"), "test", db));
      m_data->ReleaseMailbox(db, false);
    }
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The same folder that init() gave to loadPaths, so both processes work on the same mailbox
    // files.
    env.insert("PARLIVO_HOME", m_tmp->path());
    env.insert("XDG_DATA_HOME", path("xdg"));
    cli.setProcessEnvironment(env);
    cli.start(PARLIVO_CLI_EXE, {"import-mbox", path("in.mbox"), "Archive"});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(QString(cli.readAllStandardError()), QString("3 message(s) imported\n"));
    QCOMPARE(cli.exitCode(), 0);
    QCOMPARE(countOnDisk(mailbox("Archive")), 3);

    cli.start(PARLIVO_CLI_EXE, {"export-mbox", "Archive", path("out.mbox")});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    QCOMPARE(QString(cli.readAllStandardError()), QString("3 message(s) exported\n"));
    QFile out(path("out.mbox"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray text = out.readAll();
    // Only two of the three separator lines have a line break before them. The first one opens the
    // file and is checked by startsWith below.
    QCOMPARE(text.count("\nFrom ann@example.org Tue Mar  1 "), 2);
    QVERIFY(text.startsWith("From ann@example.org Tue Mar  1 "));

    cli.start(PARLIVO_CLI_EXE, {"import-mbox", path("in.mbox"), "NoSuchBox"});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 1);
    // A mistyped name must not leave a new, empty mailbox behind.
    QVERIFY(!QFile::exists(QString::fromStdString(mailbox("NoSuchBox"))));
  }
};

QTEST_MAIN(TestExchangeWindows)
#include "tst_exchange.moc"
