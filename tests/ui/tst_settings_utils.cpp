// The shared window routines on real widgets: list columns, row focus,
// menus from settings sections, bar layouts, links, sounds and fonts.
#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <memory>

#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "tests/support/recorded_errors.h"
#include "ui/settings/ui_utils.h"

using namespace parlivo;
using namespace parlivo::settings;

namespace {

// A message list as the main window has it: header texts and component names.
std::unique_ptr<QTreeWidget> makeList() {
  auto list = std::make_unique<QTreeWidget>();
  list->setColumnCount(4);
  const char* names[] = {"colFrom", "colSubject", "colDate", "colSize"};
  const char* texts[] = {"From", "Subject", "Received", "Size"};
  auto* header = new QTreeWidgetItem;
  for (int i = 0; i < 4; ++i) {
    header->setText(i, texts[i]);
    header->setData(i, Qt::UserRole, names[i]);
  }
  list->setHeaderItem(header);
  list->setSortingEnabled(true);
  for (int r = 0; r < 3; ++r)
    new QTreeWidgetItem(list.get(), QStringList{QString("row %1").arg(r), "s", "d", "1"});
  return list;
}

QStringList visualOrder(const QTreeWidget& list) {
  QStringList out;
  for (int n = 0; n < list.header()->count(); ++n) out << columnName(list, list.header()->logicalIndex(n));
  return out;
}

}  // namespace

class TestSettingsUtils : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> m_tmp;
  testing::RecordedErrors m_reporter;

  std::string file(const QString& name) const { return (m_tmp->path() + "/" + name).toStdString(); }

 private slots:
  void init() {
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    shell::loadPaths(m_tmp->path().toStdString());
    shell::setErrorReporter(&m_reporter);
    m_reporter.shown.clear();
    desktopHooks() = {};
  }
  void cleanup() {
    shell::setErrorReporter(nullptr);
    desktopHooks() = {};
  }

  void columnLayoutRoundTrips() {
    auto list = makeList();
    list->header()->moveSection(list->header()->visualIndex(2), 0);  // Received first
    list->header()->setSectionHidden(3, true);
    list->header()->resizeSection(1, 333);
    list->sortByColumn(2, Qt::DescendingOrder);
    {
      TIniFile ini(file("PV35_Options.ini"));
      SaveColumnLayout(*list, ini, "MainWnd.MessageList");
      QCOMPARE(ini.readString("MainWnd.MessageList", "Column0_Name", ""), std::string("colDate"));
      QCOMPARE(ini.readString("MainWnd.MessageList", "Column0_Sort", ""), std::string("1"));
      QCOMPARE(ini.readString("MainWnd.MessageList", "Column3_Visible", ""), std::string("0"));
      QVERIFY(ini.updateFile());
    }
    auto fresh = makeList();
    TIniFile ini(file("PV35_Options.ini"));
    LoadColumnLayout(*fresh, ini, "MainWnd.MessageList");
    QCOMPARE(visualOrder(*fresh), visualOrder(*list));
    QVERIFY(fresh->header()->isSectionHidden(3));
    QCOMPARE(fresh->header()->sectionSize(1), 333);
    QCOMPARE(fresh->header()->sortIndicatorSection(), 2);
    QCOMPARE(fresh->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  }

  void columnLayoutSkipsColumnsTheListLacks() {
    TIniFile ini(file("PV35_Options.ini"));
    ini.writeString("L", "Column0_Name", "colSize");
    ini.writeString("L", "Column1_Name", "colGone");  // an older version's column
    ini.writeString("L", "Column1_Width", "999");
    ini.writeString("L", "Column2_Name", "colFrom");
    ini.writeString("L", "Column2_Sort", "2");
    auto list = makeList();
    LoadColumnLayout(*list, ini, "L");
    QCOMPARE(visualOrder(*list).first(), QString("colSize"));
    QCOMPARE(visualOrder(*list).at(2), QString("colFrom"));
    QCOMPARE(list->header()->sortIndicatorSection(), 0);
    QCOMPARE(list->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    for (int c = 0; c < 4; ++c) QVERIFY(list->header()->sectionSize(c) != 999);
  }

  void focusAfterRemovalFiresTheChangeEvent() {
    auto list = makeList();
    QSignalSpy changed(list->selectionModel(), &QItemSelectionModel::currentChanged);
    FocusRowAfterRemoval(7, *list);  // beyond the end: the last row
    QCOMPARE(list->currentItem(), list->topLevelItem(2));
    QVERIFY(list->topLevelItem(2)->isSelected());
    QCOMPARE(changed.count(), 1);
    FocusRowAfterRemoval(2, *list);  // the same row again still tells the list
    QCOMPARE(changed.count(), 2);
    FocusRowAfterRemoval(0, *list);
    QCOMPARE(list->currentItem(), list->topLevelItem(0));
    QVERIFY(!list->topLevelItem(2)->isSelected());
    FreeAllRows(*list);
    QCOMPARE(list->topLevelItemCount(), 0);
    changed.clear();
    FocusRowAfterRemoval(0, *list);
    QCOMPARE(changed.count(), 1);
    QVERIFY(!changed.at(0).at(0).value<QModelIndex>().isValid());
  }

  void focusFirstRow() {
    auto list = makeList();
    list->setCurrentItem(list->topLevelItem(2));
    FocusFirstRow(*list);
    QCOMPARE(list->currentItem(), list->topLevelItem(0));
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem*>{list->topLevelItem(0)});
    QTreeWidget empty;
    FocusFirstRow(empty);  // nothing to do, nothing breaks
    QVERIFY(!empty.currentItem());
  }

  void menuFromSections() {
    QMenu menu;
    menu.addAction("&Manage templates...");
    menu.addSeparator();
    menu.addAction("stale entry");
    {
      TIniFile ini(file("PV35_Templates.ini"));
      ini.writeString("Weekly", "Subject", "x");
      ini.writeString("R&D notes", "Subject", "y");
      QVERIFY(ini.updateFile());
    }
    QStringList clicked;
    FillMenuFromSections(
        menu, 2, file("PV35_Templates.ini"), [&clicked](QAction* a) { clicked << a->data().toString(); },
        "(none)");
    const auto actions = menu.actions();
    QCOMPARE(actions.size(), 4);
    QCOMPARE(actions[0]->text(), QString("&Manage templates..."));
    QCOMPARE(actions[2]->text(), QString("Weekly"));
    QCOMPARE(actions[3]->text(), QString("R&&D notes"));
    actions[3]->trigger();
    QCOMPARE(clicked, QStringList{"R&D notes"});

    FillMenuFromSections(menu, 2, file("missing.ini"), {}, "(none)");
    QCOMPARE(menu.actions().size(), 3);
    QCOMPARE(menu.actions()[2]->text(), QString("(none)"));
    QVERIFY(!menu.actions()[2]->isEnabled());
  }

  void barLayoutRestoresBars() {
    const std::string layout = file("MainWndToolbar.ini");
    {
      QMainWindow w;
      auto* bar = w.addToolBar("Standard");
      bar->setObjectName("tbStandard");
      w.show();
      bar->hide();
      QVERIFY(saveBarLayout(w, layout));
    }
    QMainWindow w;
    auto* bar = w.addToolBar("Standard");
    bar->setObjectName("tbStandard");
    w.show();
    QVERIFY(bar->isVisible());
    QVERIFY(loadBarLayout(w, layout));
    QVERIFY(!bar->isVisible());
    QMainWindow other;
    QVERIFY(!loadBarLayout(other, file("none.ini")));
  }

  void linksOnlyForWebAndMail() {
    QList<QUrl> opened;
    desktopHooks().openUrl = [&opened](const QUrl& u) {
      opened << u;
      return true;
    };
    QVERIFY(!OpenLink("file:///etc/passwd"));
    QCOMPARE(m_reporter.shown.size(), size_t(1));
    QCOMPARE(m_reporter.shown[0],
             std::string("This link was not opened: only http, https and mailto links are opened.\r\n\r\n"
                         "file:///etc/passwd"));
    QVERIFY(opened.isEmpty());
    QVERIFY(OpenLink("https://example.org/a?b=c"));
    QVERIFY(OpenLink("mailto:a@example.org?subject=Hi"));
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened[0].toString(), QString("https://example.org/a?b=c"));
  }

  void customBrowserGetsTheAddressAsOneArgument() {
    const QString out = m_tmp->path() + "/args.txt";
    const QString script = m_tmp->path() + "/browser.sh";
    {
      QFile f(script);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + out + "'\n").toUtf8());
    }
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    {
      TIniFile ini(shell::paths().OptionsFile);
      ini.writeBool("Options", "Advanced_UseCostumBrowser", true);
      ini.writeString("Options", "Advanced_Browser", script.toStdString());
      QVERIFY(ini.updateFile());
    }
    desktopHooks().openUrl = [](const QUrl&) { return false; };
    const QString address = "http://example.org/$(touch pwned);x";
    QVERIFY(OpenLink(address));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out) && QFile(out).size() > 0, 5000);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), "[" + address + "]\n");
    QVERIFY(!QFile::exists("pwned"));
  }

  void soundsPlayTheExpandedSettingAndNothingWithoutAFile() {
    QFile(m_tmp->path() + "/ding.wav").open(QIODevice::WriteOnly);
    {
      TIniFile ini(shell::paths().OptionsFile);
      ini.writeString("Sounds", "NewMailSound", "$APPDIR/ding.wav");
      ini.writeString("Sounds", "MailErrorSound", "$APPDIR/missing.wav");
      QVERIFY(ini.updateFile());
    }
    QStringList played;
    desktopHooks().playSound = [&played](const QString& p) { played << p; };
    QVERIFY(PlaySoundSetting("NewMailSound", false));
    QVERIFY(!PlaySoundSetting("MailErrorSound", false));
    QVERIFY(!PlaySoundSetting("MailSentSound", false));
    QCOMPARE(played, QStringList{QString::fromStdString(shell::paths().AppDir) + "/ding.wav"});
  }

  void fontsRoundTripKeepingCharsetAndColour() {
    TIniFile ini(file("PV35_Options.ini"));
    QFont f("DejaVu Sans", 13);
    f.setBold(true);
    f.setUnderline(true);
    SaveFont(ini, f, "MsgCompFont", FontRecord{"x", 1, 0x336699, 204});
    QFont back;
    LoadFont(ini, "MsgCompFont", back);
    QCOMPARE(back.family(), QString("DejaVu Sans"));
    QCOMPARE(back.pointSize(), 13);
    QVERIFY(back.bold());
    QVERIFY(back.underline());
    QVERIFY(!back.italic());
    const FontRecord rec = loadFontRecord(ini, "MsgCompFont");
    QCOMPARE(rec.charset, 204);
    QCOMPARE(colorOfRecord(rec), QColor(0x99, 0x66, 0x33));
  }
};

QTEST_MAIN(TestSettingsUtils)
#include "tst_settings_utils.moc"
