// The windows that restore a saved size, opened for real on the offscreen
// screen: a size saved on a larger display is fitted into the screen's
// available area, a size that fits is kept exactly; and the routine that
// does the fitting, on its own.
#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/mailops/session_context.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "tests/support/recording_main_prompts.h"
#include "ui/addressbook/frm_address_book.h"
#include "ui/addressbook/frm_browse_contacts.h"
#include "ui/base/window_fit.h"
#include "ui/compose/frm_new_message.h"
#include "ui/mailops/frm_preview_mail.h"
#include "ui/main/frm_find_message.h"
#include "ui/main/frm_main.h"
#include "ui/main/frm_message_properties.h"
#include "ui/rules/frm_rules.h"
#include "ui/shell/frm_error_dialog.h"

using namespace parlivo;
using parlivo::addressbook::ui::TfrmAddressBook;
using parlivo::addressbook::ui::TfrmBrowseContacts;
using parlivo::compose::ui::TfrmNewMessage;

namespace {

QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

}  // namespace

class TestWindowFit : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> m_tmp;
  UiErrorReporter m_reporter;
  std::unique_ptr<store::TDataMain> m_data;
  std::unique_ptr<parlivo::testing::RecordingMainPrompts> m_prompts;
  std::unique_ptr<TfrmMain> m_main;
  store::cPV3Message m_message;

  void writeBounds(const char* section, QRect bounds, bool withCorner) {
    settings::TIniFile ini(shell::paths().OptionsFile);
    ini.writeInteger(section, "Width", bounds.width());
    ini.writeInteger(section, "Height", bounds.height());
    if (withCorner) {
      ini.writeInteger(section, "Left", bounds.x());
      ini.writeInteger(section, "Top", bounds.y());
    }
    QVERIFY(ini.updateFile());
  }

  void startMain() {
    m_data = std::make_unique<store::TDataMain>(&m_reporter);
    m_prompts = std::make_unique<parlivo::testing::RecordingMainPrompts>();
    m_main = std::make_unique<TfrmMain>(*m_data, mailops::processSessionContext());
    m_main->setPrompts(m_prompts.get());
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
  }

  // Creates the window a row names, as the program does, not yet shown. The
  // main window row returns the main window itself.
  QWidget* create(const QString& name) {
    if (name == "main") return m_main.get();
    if (name == "composition") return new TfrmNewMessage();
    if (name == "address book") return TfrmAddressBook::showAddressBook();  // the one window, shown
    if (name == "contact picker") return new TfrmBrowseContacts(m_main.get());
    if (name == "rules") return new TfrmIncomingRules(m_main.get());
    if (name == "find") return new TfrmFindMessage(*m_main);
    if (name == "message properties")
      return new TfrmMessageProperties(m_message, m_main->font(), m_main.get());
    if (name == "preview") return new TfrmPreviewMail(mailops::processSessionContext());
    return nullptr;
  }

 private slots:
  void initTestCase() {
    // Everything below is measured against this area; say what it is.
    qInfo() << "offscreen available area" << available();
    QVERIFY(available().width() >= 640 && available().height() >= 480);
    m_message.Subject = "Fitting";
    m_message.From = "Ann <ann@example.org>";
    m_message.HeaderLines = {"Subject: Fitting"};
  }

  void init() {
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    const std::string profile = m_tmp->path().toStdString() + "/";
    std::filesystem::create_directories(profile + "Mail/");
    {
      settings::TIniFile ini(profile + "PV35_Options.ini");
      ini.writeString("Locations", "Mail", profile + "Mail/");
      ini.writeString("Locations", "Contacts", profile + "Contacts/");
      QVERIFY(ini.updateFile());
    }
    shell::loadPaths(profile);
    shell::setErrorReporter(&m_reporter);
  }

  void cleanup() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != m_main.get() && w->isWindow() && w->isVisible()) w->close();
    if (m_main) m_main->close();
    m_main.reset();
    m_prompts.reset();
    m_data.reset();
    m_tmp.reset();
  }

  // Every window that restores a size; "corner" marks those that restore
  // their position too. Each is opened with a size saved on a larger display,
  // with one that fits, and with the larger one and then resized by the user.
  void restoredSize_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("section");
    QTest::addColumn<bool>("corner");
    QTest::addColumn<QString>("saved");
    const struct {
      const char* window;
      const char* section;
      bool corner;
    } windows[] = {{"main", "Positions", true},
                   {"composition", "MsgComp", false},
                   {"address book", "AddrWindow", true},
                   {"contact picker", "BrowseContacts", false},
                   {"rules", "RulesWindow", false},
                   {"find", "FindWnd", true},
                   {"message properties", "MsgPropsWindow", false},
                   {"preview", "PreviewMailWindow", false}};
    for (const auto& w : windows)
      for (const char* saved : {"larger than the screen", "fits", "larger, then resized"})
        QTest::addRow("%s, saved %s", w.window, saved) << w.window << w.section << w.corner << saved;
  }

  void restoredSize() {
    QFETCH(QString, window);
    QFETCH(QString, section);
    QFETCH(bool, corner);
    QFETCH(QString, saved);
    const QRect area = available();
    const bool oversized = saved != "fits";
    // Larger than the screen and far beyond its bottom-right corner (as saved
    // on a larger display to the right), or a size and place that fit.
    const QRect bounds =
        oversized ? QRect(area.right() + 200, area.bottom() + 100, area.width() * 2, area.height() * 2)
                  : QRect(area.x() + 30, area.y() + 40, 500, 500);
    const QByteArray key = section.toUtf8();
    writeBounds(key.constData(), bounds, corner);
    startMain();
    QPointer<QWidget> w = create(window);
    QVERIFY(w);
    const QSize designMinimum = w->minimumSize();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));

    const QRect frame = w->frameGeometry();
    if (oversized) {
      QVERIFY2(area.contains(frame), qPrintable(QString("frame %1,%2 %3x%4 outside the area")
                                                    .arg(frame.x())
                                                    .arg(frame.y())
                                                    .arg(frame.width())
                                                    .arg(frame.height())));
      // Shrunk to the screen, not to a token size: at most a frame's
      // allowance (10 by 40, all told) is given away.
      QVERIFY2(w->width() >= area.width() - 10 && w->height() >= area.height() - 40,
               qPrintable(QString("%1x%2").arg(w->width()).arg(w->height())));
      QVERIFY(w->width() >= designMinimum.width() && w->height() >= designMinimum.height());
    } else {
      QCOMPARE(w->size(), bounds.size());
      if (corner) QCOMPARE(w->pos(), bounds.topLeft());
      QVERIFY(area.contains(frame));
    }
    QSize expectedSaved = bounds.size();
    if (saved == "larger, then resized") {
      expectedSaved = QSize(520, 520);
      w->resize(expectedSaved);
      QTRY_COMPARE(w->size(), expectedSaved);
    }

    // Closed as the user closes it, the size goes back to the options file:
    // the one it was opened with unless the user changed it.
    if (w == m_main.get()) {
      w->close();
    } else if (auto* preview = qobject_cast<TfrmPreviewMail*>(w.data())) {
      preview->actClose()->trigger();
      QTRY_VERIFY(w.isNull());
    } else {
      w->close();
      delete w.data();
    }
    settings::TIniFile ini(shell::paths().OptionsFile);
    QCOMPARE(QSize(static_cast<int>(ini.readInteger(key.constData(), "Width", 0)),
                   static_cast<int>(ini.readInteger(key.constData(), "Height", 0))),
             expectedSaved);
  }

  // The main window's panes, squeezed while it is fitted to a small screen,
  // go back to the options file as they were saved unless the user drags a
  // splitter; a dragged one is written as the user left it.
  void mainWindowPanesOutliveASmallScreen() {
    for (const bool dragged : {false, true}) {
      const QRect area = available();
      writeBounds("Positions", QRect(area.x(), area.y(), area.width() * 2, area.height() * 2), true);
      {
        settings::TIniFile ini(shell::paths().OptionsFile);
        ini.writeInteger("Positions", "MessageListHeight", area.height() + 200);
        ini.writeInteger("Positions", "LeftPaneWidth", area.width() + 100);
        ini.writeInteger("Positions", "ContactPanePanelHeight", 300);
        QVERIFY(ini.updateFile());
      }
      startMain();
      auto* list = m_main->findChild<QSplitter*>("RightPaneSplitter");
      QVERIFY(list);
      // Squeezed: the saved list height does not fit the fitted window.
      QVERIFY(list->sizes().value(0) < area.height());
      if (dragged) {
        // As a drag of the handle reports it.
        const int to = list->sizes().value(0) / 2;
        list->setSizes({to, list->sizes().value(1) + list->sizes().value(0) - to});
        emit list->splitterMoved(to, 1);
      }
      const int shownList = list->sizes().value(0);
      m_main->close();
      m_main.reset();
      settings::TIniFile ini(shell::paths().OptionsFile);
      if (!dragged) {
        QCOMPARE(ini.readInteger("Positions", "MessageListHeight", 0), area.height() + 200);
        QCOMPARE(ini.readInteger("Positions", "LeftPaneWidth", 0), area.width() + 100);
        QCOMPARE(ini.readInteger("Positions", "ContactPanePanelHeight", 0), 300);
      } else {
        QCOMPARE(ini.readInteger("Positions", "MessageListHeight", 0), shownList);
      }
    }
  }

  // A composition window opens over the window it was started from, and the
  // next one a step down and to the right, both wholly on the screen.
  void compositionWindowsOpenOverTheMainWindowAndCascade() {
    writeBounds("Positions", QRect(available().x() + 60, available().y() + 30, 520, 420), true);
    writeBounds("MsgComp", QRect(0, 0, 433, 411), false);
    startMain();
    QApplication::setActiveWindow(m_main.get());
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(m_main.get()));
    auto* first = new TfrmNewMessage();
    first->show();
    QVERIFY(QTest::qWaitForWindowExposed(first));
    QApplication::setActiveWindow(m_main.get());
    auto* second = new TfrmNewMessage();
    second->show();
    QVERIFY(QTest::qWaitForWindowExposed(second));

    const QRect over = m_main->frameGeometry();
    QVERIFY(over.contains(first->frameGeometry().center()));
    QVERIFY((first->frameGeometry().center() - over.center()).manhattanLength() <= 2);
    QVERIFY(second->x() > first->x() && second->y() > first->y());
    QCOMPARE(first->size(), QSize(433, 411));
    QCOMPARE(second->size(), QSize(433, 411));
    for (QWidget* w : {static_cast<QWidget*>(first), static_cast<QWidget*>(second)})
      QVERIFY(available().contains(w->frameGeometry()));
  }

  // The fitting itself, on frame rectangles: the far edges go in first, so a
  // window larger than the area still has its title bar on it.
  void fittedFrame_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("expected");
    const QRect area(0, 0, 1024, 600);
    QTest::newRow("fits: unchanged") << QRect(100, 50, 433, 436) << QSize(433, 387) << area
                                     << QRect(100, 50, 433, 436);
    QTest::newRow("taller than the area")
        << QRect(100, 50, 433, 900) << QSize(433, 387) << area << QRect(100, 0, 433, 600);
    QTest::newRow("past the right edge")
        << QRect(900, 10, 433, 436) << QSize(0, 0) << area << QRect(591, 10, 433, 436);
    QTest::newRow("above and left of the area")
        << QRect(-300, -20, 400, 300) << QSize(0, 0) << area << QRect(0, 0, 400, 300);
    QTest::newRow("larger both ways, far off")
        << QRect(3000, 2000, 2800, 1800) << QSize(0, 0) << area << area;
    QTest::newRow("minimum larger than the area keeps the corner on it")
        << QRect(200, 100, 500, 500) << QSize(1100, 700) << area << QRect(0, 0, 1100, 700);
    QTest::newRow("area not at the origin (a panel on top, a second screen)")
        << QRect(1400, 0, 600, 500) << QSize(0, 0) << QRect(1024, 30, 800, 570) << QRect(1224, 30, 600, 500);
  }

  void fittedFrame() {
    QFETCH(QRect, frame);
    QFETCH(QSize, minimum);
    QFETCH(QRect, area);
    QFETCH(QRect, expected);
    QCOMPARE(parlivo::ui::fittedFrame(frame, minimum, area), expected);
  }

  // A minimum that the screen cannot hold is lowered to what it can; one it
  // can hold is kept.
  void minimumLargerThanTheScreenGivesWay() {
    const QRect area = available();
    QWidget big;
    big.setMinimumSize(area.width() + 300, 200);
    big.resize(area.width() + 400, 300);
    big.move(area.topLeft() + QPoint(50, 50));
    parlivo::ui::fitToScreen(big);
    big.show();
    QVERIFY(QTest::qWaitForWindowExposed(&big));
    QVERIFY(area.contains(big.frameGeometry()));
    QCOMPARE(big.minimumHeight(), 200);
    QVERIFY(big.minimumWidth() < area.width() + 300);
    QCOMPARE(big.height(), 300);
  }
};

QTEST_MAIN(TestWindowFit)
#include "tst_window_fit.moc"
