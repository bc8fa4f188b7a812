// Drives the rule editors, the two rules windows, the mailbox chooser and
// the rule commands of the main window, offscreen.
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <memory>

#include "core/rules/incoming_rules.h"
#include "core/rules/outgoing_rules.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/store/folder_tree.h"
#include "core/store/pv3_message.h"
#include "tests/ui/screenshot.h"
#include "ui/base/folder_tree_model.h"
#include "ui/base/modal.h"
#include "ui/rules/frm_browse_for_folder.h"
#include "ui/rules/frm_rule_editor.h"
#include "ui/rules/frm_rules.h"
#include "ui/rules/rule_commands.h"

using namespace parlivo;
using namespace parlivo::rules;

namespace {
// Reads the raw bytes, with no line-end translation. A file that cannot be opened gives an empty
// string, the same result as an empty file.
std::string fileText(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}
}  // namespace

// Every test starts from a fresh temporary profile built by init(), so rules saved by one test are
// not seen by the next. Dialogs that the code would run modally are passed to the function given
// to setModalHook(), which plays the user and returns the dialog's result. Most checks reload the
// rules from disk or read the ini file, so they prove what was saved and not only what a window
// shows.
class TestRulesWindows : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> m_tmp;
  // Ends with a slash, so relative mailbox names are appended to it directly.
  QString m_mail;
  // One "title|text" entry for each message box that a test's modal hook chooses to record.
  QStringList m_boxes;

  std::string mail(const QString& rel) const { return (m_mail + rel).toStdString(); }
  // Creates the parent folders first, then an empty file, because opening for writing does not
  // create folders. A failed QVERIFY here leaves only this helper; the calling test goes on.
  void makeMailbox(const QString& rel) {
    QDir().mkpath(QFileInfo(m_mail + rel).path());
    QFile f(m_mail + rel);
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  QStringList rows(TfrmRules& w) {
    QStringList out;
    for (int i = 0; i < w.lstRules()->topLevelItemCount(); ++i) out << w.lstRules()->topLevelItem(i)->text(0);
    return out;
  }

 private slots:
  // Qt Test runs this before each test function. The order matters: the options file is written
  // first, then the paths are loaded from that folder, then the rules are loaded through those
  // paths.
  void init() {
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_mail = m_tmp->path() + "/Mail/";
    QDir().mkpath(m_mail);
    {
      settings::TIniFile opt((m_tmp->path() + "/PV35_Options.ini").toStdString());
      opt.writeString("Locations", "Mail", m_mail.toStdString());
      opt.updateFile();
    }
    shell::loadPaths(m_tmp->path().toStdString());
    // The rule lists live outside this class, so they are reloaded here to replace what an earlier
    // test left in memory.
    LoadIncomingRules();
    LoadOutgoingRules();
    installUiRulePrompts();
    m_boxes.clear();
    setModalHook({});
  }
  // Also runs after a failed test. The hooks capture the test object and even locals of a test by
  // reference, so none may stay installed once its test has returned.
  void cleanup() {
    setModalHook({});
    setFolderTreeModelProvider({});
  }

  void incomingEditorStartsWithTheNewRuleDefaults() {
    TfrmIncomingRuleEditor ed;
    QCOMPARE(ed.windowTitle(), QString("Incoming rule properties"));
    QCOMPARE(ed.cboField()->currentText(), QString("Subject"));
    QCOMPARE(ed.cboField()->count(), 7);
    QCOMPARE(ed.cboField()->itemText(5), QString("Account with which it was received"));
    QCOMPARE(ed.cboOperator()->currentText(), QString("Contains"));
    QVERIFY(ed.optAction(1)->isChecked());
    QCOMPARE(ed.optAction(1)->text(), QString("Download it to"));
    QCOMPARE(ed.edtDestination()->text(), QString("Inbox"));
    QVERIFY(ed.edtDestination()->isReadOnly());
    QVERIFY(ed.btnOK()->isDefault());
    // Qt reports every child of a hidden window as not visible, so the check on the forward button
    // means something only after show().
    ed.show();
    QVERIFY(!ed.btnForward()->isVisible());  // no contact picker yet
    maybeScreenshot(ed, "incoming_rule_editor");
    const cIncomingRule r = ed.rule();
    // The three numbers are operator, field and action, in that order: 2 is "Contains", 1 is the
    // Subject row and 1 is the "Download it to" option. The box shows "Inbox", while the rule
    // holds the mailbox file name "Inbox.pvm".
    QCOMPARE(r, (cIncomingRule{"", 2, 1, 1, "Inbox.pvm", "", ""}));
  }

  void editorSuggestionsFollowTheFieldUntilTyped() {
    TfrmIncomingRuleEditor ed;
    // One suggestion per row of the field list, in the same order. Subject is row 1 and is
    // preselected, so "Invoice 7" is the text shown first.
    ed.setSuggestions({"Bob Smith", "Invoice 7", "me@x", "", "cc@x", "Work", ""});
    ed.show();
    QCOMPARE(ed.edtCriteria()->text(), QString("Invoice 7"));
    // QLineEdit clears this flag on setText() and sets it on a key press, which is what separates
    // a filled-in suggestion from text the user typed.
    QVERIFY(!ed.edtCriteria()->isModified());
    ed.cboField()->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated(), which Qt sends only for a choice made by the
    // user, so the test emits it by hand.
    emit ed.cboField()->activated(0);
    QCOMPARE(ed.edtCriteria()->text(), QString("Bob Smith"));
    ed.cboField()->setCurrentIndex(5);
    emit ed.cboField()->activated(5);
    QCOMPARE(ed.edtCriteria()->text(), QString("Work"));
    // Once the user types, the field list no longer replaces the text.
    QTest::keyClicks(ed.edtCriteria(), "!");
    QVERIFY(ed.edtCriteria()->isModified());
    ed.cboField()->setCurrentIndex(1);
    emit ed.cboField()->activated(1);
    // Row 1 would have brought "Invoice 7" if the typed "!" had not stopped the replacement.
    QCOMPARE(ed.edtCriteria()->text(), QString("Work!"));
  }

  void existingRuleKeepsItsCriteriaAndReadsBack() {
    makeMailbox("Money.FLD/Bills.pvm");
    // The criteria mixes a quote, brackets, an equals sign and a two-byte UTF-8 character, so any
    // loss in conversion would show. Field 6 is the last of the seven rows, for which the
    // suggestion would be "g"; the rule's own criteria must win over it.
    const cIncomingRule rule{"it's [x]=\xC3\xA9", 3, 6, 5, "Money.FLD/Bills.pvm", "/s/ding.wav", "a@b"};
    TfrmIncomingRuleEditor ed;
    ed.setSuggestions({"a", "b", "c", "d", "e", "f", "g"});
    ed.setRule(rule);
    ed.show();
    QCOMPARE(ed.edtCriteria()->text(), QString::fromUtf8("it's [x]=\xC3\xA9"));
    QCOMPARE(ed.edtDestination()->text(), QString("Bills"));
    QVERIFY(ed.optAction(5)->isChecked());
    // Nothing was edited, so the rule must come back equal in every member, including the relative
    // folder path of which the box shows only "Bills".
    QCOMPARE(ed.rule(), rule);

    // The browse hooks stand in for the pickers. This one returns a full path, and the rule must
    // still end up with the path relative to the Mail folder.
    ed.folderBrowseHook = [this] { return m_mail + "Money.FLD/Bills.pvm"; };
    ed.soundBrowseHook = [] { return QString("/snd/new.wav"); };
    QTest::mouseClick(ed.btnSound(), Qt::LeftButton);
    QVERIFY(ed.optAction(4)->isChecked());  // a chosen sound selects "Play a sound"
    // Option 4 is checked at this point and the final action is still 4, so picking a folder here
    // must not switch the action.
    QTest::mouseClick(ed.btnDestination(), Qt::LeftButton);
    ed.soundBrowseHook = [] { return QString(); };  // cancelled: nothing changes
    QTest::mouseClick(ed.btnSound(), Qt::LeftButton);
    const cIncomingRule r = ed.rule();
    QCOMPARE(r.ActionType, 4);
    QCOMPARE(r.SoundFile, std::string("/snd/new.wav"));
    QCOMPARE(r.DownloadDestination, std::string("Money.FLD/Bills.pvm"));
    QCOMPARE(r.ForwardAddress, std::string("a@b"));  // kept whatever option is chosen
  }

  void outgoingEditorDefaultsAndOptions() {
    TfrmOutgoingRuleEditor ed;
    QCOMPARE(ed.windowTitle(), QString("Outgoing rule properties"));
    QCOMPARE(ed.cboField()->itemText(5), QString("Account with which it was sent"));
    QVERIFY(ed.optAction(0)->isChecked());
    QCOMPARE(ed.edtDestination()->text(), QString("Sent Items"));
    maybeScreenshot(ed, "outgoing_rule_editor");
    // The numbers have the same order as in an incoming rule, but action 0 here moves the message
    // to the folder. There is no forward address member.
    QCOMPARE(ed.rule(), (cOutgoingRule{"", 2, 1, 0, "Sent Items.pvm", ""}));
    ed.optAction(1)->setChecked(true);
    QCOMPARE(ed.rule().ActionType, 1);
    // Operator 0, field 2, action 3. The destination and the sound must both survive the round
    // trip although only one action is selected.
    ed.setRule({"x", 0, 2, 3, "Sent Items.pvm", "/s.wav"});
    QVERIFY(ed.optAction(3)->isChecked());
    QCOMPARE(ed.rule(), (cOutgoingRule{"x", 0, 2, 3, "Sent Items.pvm", "/s.wav"}));
  }

  void browseForFolderEnablesOkOnlyOnMailboxes() {
    makeMailbox("Work.FLD/Clients.pvm");
    TfrmBrowseForFolder dlg;
    QCOMPARE(dlg.windowTitle(), QString("Browse for folder"));
    QTreeView* tree = dlg.lstFolders();
    // The model has one top row, and the mailboxes and folders are its children. Neither the root
    // nor a plain folder such as "Work" may be accepted as a destination.
    const QModelIndex root = tree->model()->index(0, 0);
    QCOMPARE(root.data().toString(), QString("Parlivo Mail"));
    tree->setCurrentIndex(root);
    QVERIFY(!dlg.btnOK()->isEnabled());
    QModelIndex folder;
    // Looks the folder up by its text, since the root has other rows as well and the position of
    // "Work" among them is not fixed here.
    for (int i = 0; i < tree->model()->rowCount(root); ++i)
      if (tree->model()->index(i, 0, root).data().toString() == "Work")
        folder = tree->model()->index(i, 0, root);
    QVERIFY(folder.isValid());
    tree->setCurrentIndex(folder);
    QVERIFY(!dlg.btnOK()->isEnabled());
    tree->expand(folder);
    tree->setCurrentIndex(tree->model()->index(0, 0, folder));
    QVERIFY(dlg.btnOK()->isEnabled());
    QCOMPARE(dlg.selectedPath(), m_mail + "Work.FLD/Clients.pvm");
    // No makeMailbox() call created this one, yet the chooser must offer it. selectPath() takes a
    // full path and reports whether it found the row.
    QVERIFY(dlg.selectPath(m_mail + "Sent Items.pvm"));
    QCOMPARE(dlg.selectedPath(), m_mail + "Sent Items.pvm");
    maybeScreenshot(dlg, "browse_for_folder");
  }

  void editorDestinationThroughTheChooser() {
    makeMailbox("Work.FLD/Clients.pvm");
    // The value returned by the hook counts as the dialog's result. A dialog of another type is
    // rejected, so an unexpected one acts as cancelled instead of waiting for input.
    setModalHook([this](QDialog& d) {
      auto* b = qobject_cast<TfrmBrowseForFolder*>(&d);
      if (!b) return int(QDialog::Rejected);
      b->selectPath(m_mail + "Work.FLD/Clients.pvm");
      // A click on a disabled button does nothing, so result() is Accepted only if selectPath()
      // really reached a mailbox and enabled OK.
      QTest::mouseClick(b->btnOK(), Qt::LeftButton);
      return b->result();
    });
    TfrmOutgoingRuleEditor ed;
    QTest::mouseClick(ed.btnDestination(), Qt::LeftButton);
    QCOMPARE(ed.edtDestination()->text(), QString("Clients"));
    QCOMPARE(ed.rule().MoveDestination, std::string("Work.FLD/Clients.pvm"));
  }

  void incomingWindowNewEditMoveDelete() {
    int criteriaNo = 0;
    // Each opened editor gets the next number, so three clicks on New give rule1, rule2 and rule3.
    // Option 3 is the one the list describes as "Ignore message".
    setModalHook([&](QDialog& d) {
      auto* ed = qobject_cast<TfrmIncomingRuleEditor*>(&d);
      if (!ed) return int(QDialog::Rejected);
      ed->edtCriteria()->setText(QString("rule%1").arg(++criteriaNo));
      ed->optAction(3)->setChecked(true);
      QTest::mouseClick(ed->btnOK(), Qt::LeftButton);
      return ed->result();
    });
    TfrmIncomingRules w;
    QCOMPARE(w.windowTitle(), QString("Incoming rules"));
    QCOMPARE(w.lstRules()->headerItem()->text(0), QString(" Rules"));
    for (QPushButton* b : {w.btnUp(), w.btnDown(), w.btnProperties(), w.btnDelete()})
      QVERIFY(!b->isEnabled());
    for (int i = 0; i < 3; ++i) QTest::mouseClick(w.btnNew(), Qt::LeftButton);
    QCOMPARE(rows(w), (QStringList{"If the SUBJECT contains rule1 then Ignore message",
                                   "If the SUBJECT contains rule2 then Ignore message",
                                   "If the SUBJECT contains rule3 then Ignore message"}));
    // Adding rules leaves the first row current; the selection does not jump to the newest rule.
    QCOMPARE(w.lstRules()->currentItem(), w.lstRules()->topLevelItem(0));
    for (QPushButton* b : {w.btnUp(), w.btnDown(), w.btnProperties(), w.btnDelete()}) QVERIFY(b->isEnabled());

    // Up on the first row and down on the last change nothing.
    const std::string saved = fileText(shell::paths().IncomingRulesFile);
    QTest::mouseClick(w.btnUp(), Qt::LeftButton);
    w.lstRules()->setCurrentItem(w.lstRules()->topLevelItem(2));
    QTest::mouseClick(w.btnDown(), Qt::LeftButton);
    QCOMPARE(fileText(shell::paths().IncomingRulesFile), saved);
    // Up on the last row swaps it with the one above, in the list and the file.
    QTest::mouseClick(w.btnUp(), Qt::LeftButton);
    // The selection travels with the moved rule, so a second click would move the same rule again.
    QCOMPARE(w.lstRules()->indexOfTopLevelItem(w.lstRules()->currentItem()), 1);
    QCOMPARE(rows(w)[1], QString("If the SUBJECT contains rule3 then Ignore message"));
    // Reloading replaces the list in memory with the file, which proves that the move was saved at
    // once.
    LoadIncomingRules();
    QCOMPARE(incomingRules()[1].Criteria, std::string("rule3"));
    // Undoes the swap: rule1, rule3, rule2 becomes rule1, rule2, rule3 again. The next step relies
    // on rule2 being in the second row.
    QTest::mouseClick(w.btnDown(), Qt::LeftButton);
    LoadIncomingRules();
    QCOMPARE(incomingRules()[2].Criteria, std::string("rule3"));

    // Properties on the second row: the editor opens on that rule.
    setModalHook([](QDialog& d) {
      auto* ed = qobject_cast<TfrmIncomingRuleEditor*>(&d);
      if (!ed) return int(QDialog::Rejected);
      // A hook cannot fail the test directly, so it rejects the dialog on a mismatch. The row then
      // stays unchanged and the comparison after the click fails.
      if (ed->edtCriteria()->text() != "rule2") return int(QDialog::Rejected);
      ed->edtCriteria()->setText("changed");
      ed->optAction(0)->setChecked(true);
      QTest::mouseClick(ed->btnOK(), Qt::LeftButton);
      return ed->result();
    });
    w.lstRules()->setCurrentItem(w.lstRules()->topLevelItem(1));
    QTest::mouseClick(w.btnProperties(), Qt::LeftButton);
    QCOMPARE(rows(w)[1],
             QString("If the SUBJECT contains changed then Delete from server and don't download"));

    maybeScreenshot(w, "incoming_rules");
    // Delete the first: the last takes its place.
    w.lstRules()->setCurrentItem(w.lstRules()->topLevelItem(0));
    QTest::mouseClick(w.btnDelete(), Qt::LeftButton);
    // The list was rule1, changed, rule3. The last rule fills the gap, so the order becomes rule3,
    // changed and not changed, rule3.
    QCOMPARE(rows(w),
             (QStringList{"If the SUBJECT contains rule3 then Ignore message",
                          "If the SUBJECT contains changed then Delete from server and don't download"}));
    settings::TIniFile ini(shell::paths().IncomingRulesFile);
    // Sections are numbered from 1 in list order and must be renumbered after a deletion.
    QCOMPARE(ini.readString("Rule #1", "Criteria", ""), std::string("rule3"));
    QCOMPARE(ini.readString("Rule #2", "Criteria", ""), std::string("changed"));
  }

  void cancelledEditorChangesNothing() {
    QVERIFY(AddIncomingRule({"keep", 0, 0, 3, "", "", ""}));
    // Types into the editor before rejecting it, so an edit that leaked through a cancelled dialog
    // would appear as "lost" in the file.
    setModalHook([](QDialog& d) {
      if (auto* ed = qobject_cast<TfrmIncomingRuleEditor*>(&d)) ed->edtCriteria()->setText("lost");
      return int(QDialog::Rejected);
    });
    TfrmIncomingRules w;
    QTest::mouseClick(w.btnProperties(), Qt::LeftButton);
    QTest::mouseClick(w.btnNew(), Qt::LeftButton);
    LoadIncomingRules();
    QCOMPARE(incomingRules().size(), size_t(1));
    QCOMPARE(incomingRules()[0].Criteria, std::string("keep"));
  }

  void rulesWindowSizeAndCentredMoveButtons() {
    {
      // Stored before the window is constructed, because the size is checked before it is even
      // shown.
      settings::TIniFile opt(shell::paths().OptionsFile);
      opt.writeInteger("RulesWindow", "Width", 600);
      opt.writeInteger("RulesWindow", "Height", 420);
      opt.updateFile();
    }
    TfrmOutgoingRules w;
    QCOMPARE(w.windowTitle(), QString("Outgoing rules"));
    QCOMPARE(w.size(), QSize(600, 420));
    QCOMPARE(w.minimumSize(), QSize(427, 305));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (QSize s : {QSize(600, 420), QSize(800, 613), QSize(427, 305)}) {
      w.resize(s);
      QCoreApplication::processEvents();
      const QRect list = w.lstRules()->geometry();
      // Height from the top of Up to the bottom of Down. QRect::bottom() is the last row inside
      // the rectangle, hence the + 1.
      const int span = w.btnDown()->geometry().bottom() + 1 - w.btnUp()->y();
      // Half of the free height goes above the buttons, rounded down by the integer division. The
      // sizes tried include an odd height and the minimum size.
      QCOMPARE(w.btnUp()->y(), list.top() + (list.height() - span) / 2);
      QVERIFY(w.btnUp()->x() > list.right());
    }
    // Differs from the 600 by 420 already in the file, so the values read back below can only come
    // from closing the window.
    w.resize(700, 500);
    QCoreApplication::processEvents();
    maybeScreenshot(w, "outgoing_rules");
    QTest::mouseClick(w.btnClose(), Qt::LeftButton);
    settings::TIniFile opt(shell::paths().OptionsFile);
    QCOMPARE(opt.readInteger("RulesWindow", "Width", 0), 700LL);
    QCOMPARE(opt.readInteger("RulesWindow", "Height", 0), 500LL);
  }

  void outgoingWindowCreatesWithTheOutgoingEditor() {
    makeMailbox("Customers.pvm");
    setModalHook([this](QDialog& d) {
      auto* ed = qobject_cast<TfrmOutgoingRuleEditor*>(&d);
      if (!ed) return int(QDialog::Rejected);
      // Row 2 is the field that the list writes as RECIPIENT.
      ed->cboField()->setCurrentIndex(2);
      ed->edtCriteria()->setText("sales");
      ed->folderBrowseHook = [this] { return m_mail + "Customers.pvm"; };
      QTest::mouseClick(ed->btnDestination(), Qt::LeftButton);
      QTest::mouseClick(ed->btnOK(), Qt::LeftButton);
      return ed->result();
    });
    TfrmOutgoingRules w;
    QTest::mouseClick(w.btnNew(), Qt::LeftButton);
    QCOMPARE(rows(w), QStringList{"If the RECIPIENT contains sales then MOVE to folder 'Customers'"});
    LoadOutgoingRules();
    // The hook returned a full path; the rule stores only the part below the Mail folder, and the
    // list shows it without the suffix.
    QCOMPARE(outgoingRules()[0], (cOutgoingRule{"sales", 2, 2, 0, "Customers.pvm", ""}));
  }

  void commandsFromAMessage() {
    store::cPV3Message msg;
    msg.From = "Bob Smith <bob@example.com>";
    msg.FromName = "Bob Smith";
    msg.Subject = "Hello";
    msg.To = "me@example.com";
    msg.AccountName = "Work";
    // Written earlier: the commands must append to what the file holds.
    QVERIFY(AddIncomingRule({"old", 0, 0, 3, "", "", ""}));
    setModalHook([this](QDialog& d) {
      if (auto* box = qobject_cast<QMessageBox*>(&d)) {
        m_boxes << box->windowTitle() + "|" + box->text();
        return int(QMessageBox::Ok);
      }
      // Casts to the common base class, so the same hook serves both the incoming and the outgoing
      // editor.
      auto* ed = qobject_cast<TfrmRuleEditor*>(&d);
      if (!ed) return int(QDialog::Rejected);
      // Shown: the Subject suggestion is in; Author brings the From name.
      if (ed->edtCriteria()->text() != "Hello") return int(QDialog::Rejected);
      ed->cboField()->setCurrentIndex(0);
      emit ed->cboField()->activated(0);
      QTest::mouseClick(ed->btnOK(), Qt::LeftButton);
      return ed->result();
    });
    QVERIFY(createIncomingRuleFromMessage(msg, nullptr));
    QVERIFY(createOutgoingRuleFromMessage(msg, nullptr));
    // Opens no editor: the rule is built from the whole From line, with operator 0 and action 0,
    // whereas the editors suggest only the sender's name.
    QVERIFY(blockSenderCommand(msg));
    LoadIncomingRules();
    QCOMPARE(incomingRules().size(), size_t(3));
    QCOMPARE(incomingRules()[0].Criteria, std::string("old"));
    QCOMPARE(incomingRules()[1], (cIncomingRule{"Bob Smith", 2, 0, 1, "Inbox.pvm", "", ""}));
    QCOMPARE(incomingRules()[2], (cIncomingRule{"Bob Smith <bob@example.com>", 0, 0, 0, "", "", ""}));
    LoadOutgoingRules();
    QCOMPARE(outgoingRules()[0], (cOutgoingRule{"Bob Smith", 2, 0, 0, "Sent Items.pvm", ""}));
    // A single entry, so only blocking a sender reports with a box; the two rules created through
    // the editor add none.
    QCOMPARE(m_boxes,
             QStringList{"Rule created|Rule created. All further emails from this sender will be deleted "
                         "without storing.\r\nTo change the rule, go to \"Configure -> Incoming Rules\"."});
  }

  void commandFromAContactSuggestsTheAddress() {
    setModalHook([](QDialog& d) {
      auto* ed = qobject_cast<TfrmIncomingRuleEditor*>(&d);
      if (!ed) return int(QDialog::Rejected);
      // A new rule normally starts on Subject. Coming from a contact it must start on row 0, the
      // author, with the address already filled in, since the hook accepts without typing.
      if (ed->cboField()->currentIndex() != 0 || ed->cboOperator()->currentText() != "Contains")
        return int(QDialog::Rejected);
      QTest::mouseClick(ed->btnOK(), Qt::LeftButton);
      return ed->result();
    });
    QVERIFY(createIncomingRuleFromContact("ann@example.com", nullptr));
    LoadIncomingRules();
    QCOMPARE(incomingRules().back().Criteria, std::string("ann@example.com"));
    QCOMPARE(incomingRules().back().CriteriaField, 0);
  }

  void invalidRuleWarningBox() {
    // Names a mailbox that does not exist in the profile, which is what must trigger the warning.
    QVERIFY(AddIncomingRule({"", 3, 1, 1, "Gone.pvm", "", ""}));
    QString icon;
    setModalHook([&](QDialog& d) {
      auto* box = qobject_cast<QMessageBox*>(&d);
      if (!box) return int(QDialog::Rejected);
      maybeScreenshot(*box, "invalid_rule_warning");
      icon = box->icon() == QMessageBox::Warning ? "warning" : "other";
      m_boxes << box->windowTitle() + "|" + box->text();
      return int(QMessageBox::Ok);
    });
    RuleSubject s;
    const cIncomingRule r = FindIncomingRule(s);
    // Falls back to the Inbox as a full path, although rules store their folder relative to Mail.
    QCOMPARE(r.DownloadDestination, mail("Inbox.pvm"));
    QCOMPARE(icon, QString("warning"));
    QCOMPARE(m_boxes,
             QStringList{"Invalid rule|A rule corresponding to a received message points to an invalid "
                         "folder:\r\n" +
                         m_mail +
                         "Gone.pvm\r\nPlease review the rule from (menu) "
                         "Configure -> incoming rules"});
  }
};

// Supplies main() with a QApplication. The .moc include that follows is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestRulesWindows)
#include "tst_rules.moc"
