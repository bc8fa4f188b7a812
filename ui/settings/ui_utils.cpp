/*
 * Turns stored settings into Qt objects and back, and carries out the desktop actions that depend
 * on settings. Fonts go through a plain FontRecord: fontRecordInUse settles which font this system
 * can show, and fontFromRecord and recordFromFont convert. Column and bar layouts are read from
 * and written to ini files in the same two-way manner. Opening links, playing sounds and choosing
 * folders consult the shared desktopHooks() before they turn to Qt, though a custom browser set in
 * the options comes before the link hook.
 */
#include "ui/settings/ui_utils.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMenu>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <vector>

#ifdef PARLIVO_HAVE_MULTIMEDIA
#include <QCoreApplication>
#include <QSoundEffect>
#endif

#include "core/settings/desktop_utils.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/util/process.h"
#include "ui/base/qt_text.h"

namespace parlivo::settings {

namespace {}  // namespace

// Returns a reference to the one shared set, so a hook assigned through it applies to all later
// calls.
DesktopHooks& desktopHooks() {
  static DesktopHooks hooks;
  return hooks;
}

// --- fonts ---

QFont fontFromRecord(const FontRecord& r) {
  QFont f(q(r.name));
  // QFont accepts only sizes above zero, so a record without a usable size gets 8 points.
  f.setPointSize(r.size > 0 ? r.size : 8);
  f.setBold(r.bold);
  f.setItalic(r.italic);
  f.setUnderline(r.underline);
  f.setStrikeOut(r.strikeOut);
  return f;
}

FontRecord recordFromFont(const QFont& font, const FontRecord& keep) {
  FontRecord r = keep;
  r.name = font.family().toStdString();
  // pointSize() is -1 for a font set in pixels; the former size is kept then.
  r.size = font.pointSize() > 0 ? font.pointSize() : keep.size;
  r.bold = font.bold();
  r.italic = font.italic();
  r.underline = font.underline();
  r.strikeOut = font.strikeOut();
  return r;
}

QColor colorOfRecord(const FontRecord& r) {
  // Red is in the lowest byte and blue in the third, the reverse of the usual RRGGBB order. The
  // value 0xC08040 gives red 64, green 128 and blue 192; higher bits are ignored.
  const long long c = r.color;
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

namespace {
// Names of fixed-pitch fonts of other systems that this one may lack.
bool namesFixedFont(const std::string& name) {
  // Compares in lower case and by substring, so "Courier New" matches through "courier" and
  // "DejaVu Sans Mono" through "mono".
  const QString n = q(name).toLower();
  for (const char* fixed : {"courier", "mono", "fixed", "console", "consolas", "terminal", "typewriter"})
    if (n.contains(QLatin1String(fixed))) return true;
  return false;
}
}  // namespace

FontRecord fontRecordInUse(const FontRecord& stored, bool present, FontUse use) {
  // A stored font that is installed here is used exactly as it is; all below is the replacement
  // for a missing one.
  if (present && !stored.name.empty() && QFontDatabase::hasFamily(q(stored.name))) return stored;
  // Only body text with a stored section can ask for a fixed-pitch replacement. The name is
  // checked first because the font database may know nothing about a font that is not installed.
  const bool fixed = use == FontUse::Body && present &&
                     (namesFixedFont(stored.name) || QFontDatabase::isFixedPitch(q(stored.name)));
  const QFont desktop =
      QFontDatabase::systemFont(fixed ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
  // Style and colour of a stored record are kept; only name and size are replaced. A missing
  // section gives the defaults of FontRecord.
  FontRecord r = present ? stored : FontRecord{};
  r.name = desktop.family().toStdString();
  // A desktop font set in pixels has no point size, so QFontInfo supplies the one really used. If
  // that fails too, the record's own size stays.
  const int size = desktop.pointSize() > 0 ? desktop.pointSize() : QFontInfo(desktop).pointSize();
  if (size > 0) r.size = size;
  return r;
}

FontRecord fontRecordInUse(const TIniFile& ini, const std::string& section, FontUse use) {
  return fontRecordInUse(loadFontRecord(ini, section), ini.sectionExists(section), use);
}

void LoadFont(const TIniFile& ini, const std::string& section, QFont& font, FontUse use) {
  font = fontFromRecord(fontRecordInUse(ini, section, use));
}

void SaveFont(TIniFile& ini, const QFont& font, const std::string& section, const FontRecord& keep) {
  saveFontRecord(ini, section, recordFromFont(font, keep));
}

// --- list columns ---

QString columnName(const QTreeView& view, int logicalIndex) {
  const QAbstractItemModel* m = view.model();
  if (!m) return {};
  // A model can name a column apart from its caption through UserRole. That name wins, so the
  // saved layout does not depend on the visible text; without one the caption serves.
  QVariant name = m->headerData(logicalIndex, Qt::Horizontal, Qt::UserRole);
  if (name.isValid() && !name.toString().isEmpty()) return name.toString();
  return m->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
}

void LoadColumnLayout(QTreeView& view, const TIniFile& ini, const std::string& section) {
  QHeaderView* header = view.header();
  const int count = header->count();
  view.setUpdatesEnabled(false);
  // The loop reads one entry for each column, so the result must hold at least count entries.
  const auto layout = readColumnLayout(ini, section, count);
  for (int n = 0; n < count; ++n) {
    const ColumnLayoutEntry& e = layout[n];
    if (e.name.empty()) continue;
    // Entries are matched by name, not by number, so a saved layout still fits when the model's
    // columns are renumbered. A name that no column has is skipped.
    int logical = -1;
    for (int c = 0; c < count; ++c)
      if (columnName(view, c) == q(e.name)) logical = c;
    if (logical < 0) continue;
    header->setSectionHidden(logical, !e.visible);
    if (e.width > 0) header->resizeSection(logical, e.width);
    // moveSection takes visual positions. Going from left to right, a move to n leaves the columns
    // before n in place if no entry was skipped. With A, B, C on screen and C, A, B saved, the
    // first move takes C from 2 to 0 and the rest already fits.
    header->moveSection(header->visualIndex(logical), n);
    if (e.sort == 1)
      view.sortByColumn(logical, Qt::DescendingOrder);
    else if (e.sort == 2)
      view.sortByColumn(logical, Qt::AscendingOrder);
  }
  view.setUpdatesEnabled(true);
}

void SaveColumnLayout(const QTreeView& view, TIniFile& ini, const std::string& section) {
  const QHeaderView* header = view.header();
  std::vector<ColumnLayoutEntry> cols;
  for (int n = 0; n < header->count(); ++n) {
    // Walks in visual order, so an entry's place in the list is its column's place on screen.
    const int logical = header->logicalIndex(n);
    ColumnLayoutEntry e;
    e.name = columnName(view, logical).toStdString();
    e.visible = !header->isSectionHidden(logical);
    // Qt reports size 0 for a hidden section; LoadColumnLayout resizes only for widths above 0, so
    // such a column keeps the width it has.
    e.width = header->sectionSize(logical);
    if (header->isSortIndicatorShown() && header->sortIndicatorSection() == logical)
      e.sort = header->sortIndicatorOrder() == Qt::DescendingOrder ? 1 : 2;
    cols.push_back(e);
  }
  writeColumnLayout(ini, section, cols);
}

// --- rows ---

void FocusRowAfterRemoval(int formerIndex, QAbstractItemView& view) {
  QAbstractItemModel* m = view.model();
  QItemSelectionModel* sel = view.selectionModel();
  if (!m || !sel) return;
  const int rows = m->rowCount();
  if (rows == 0) {
    // With no row left to select, the signal is sent by hand so that whatever follows the current
    // row can react to the empty list.
    emit sel->currentChanged(QModelIndex(), sel->currentIndex());
    return;
  }
  // The row that moved up into the gap is taken, or the last one: with 5 rows left, former index 5
  // gives 4. A negative index gives 0.
  const int row = formerIndex >= rows ? rows - 1 : (formerIndex < 0 ? 0 : formerIndex);
  const QModelIndex idx = m->index(row, 0);
  // Has to be read before setCurrentIndex, after which the comparison would no longer tell
  // anything.
  const bool alreadyCurrent = sel->currentIndex() == idx;
  sel->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view.scrollTo(idx);
  // Making an already current row current again is no change to Qt; the
  // list's reaction must run all the same.
  if (alreadyCurrent) emit sel->currentChanged(idx, idx);
}

void FocusFirstRow(QAbstractItemView& view) {
  QAbstractItemModel* m = view.model();
  QItemSelectionModel* sel = view.selectionModel();
  if (!m || !sel || m->rowCount() == 0) return;
  const QModelIndex idx = m->index(0, 0);
  sel->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view.scrollTo(idx);
  // Unlike FocusRowAfterRemoval, this also moves the keyboard focus to the list.
  view.setFocus();
}

// clear() deletes the items as well, so pointers to them must not be used afterwards.
void FreeAllRows(QTreeWidget& list) { list.clear(); }

// --- bar layouts ---

bool loadBarLayout(QMainWindow& window, const std::string& layoutFile) {
  TIniFile ini(layoutFile);
  const std::string state = ini.readString(keys::kLayout, keys::kState, "");
  if (state.empty()) return false;
  // Qt matches the saved state to toolbars and docks by object name, so they must exist and be
  // named before this call.
  return window.restoreState(QByteArray::fromBase64(QByteArray::fromStdString(state)));
}

bool saveBarLayout(const QMainWindow& window, const std::string& layoutFile) {
  TIniFile ini(layoutFile);
  const std::string state = window.saveState().toBase64().toStdString();
  // An unchanged layout counts as saved, without writing the file again.
  if (ini.readString(keys::kLayout, keys::kState, "") == state) return true;
  ini.writeString(keys::kLayout, keys::kState, state);
  return ini.updateFile();
}

// --- links ---

bool OpenLink(const QString& address) {
  const std::string addr = address.trimmed().toStdString();
  // Comes before both ways of opening, so a refused address reaches neither the custom browser nor
  // the desktop.
  if (!isOpenableLink(addr)) {
    shell::errorReporter().ShowError(linkRefusedText(addr));
    return false;
  }
  TIniFile ini(shell::paths().OptionsFile);
  if (readOptionBool(ini, keys::kOptions, keys::kUseCostumBrowser)) {
    const std::string browser = readOptionString(ini, keys::kOptions, keys::kBrowser);
    // With the option on but no browser entered, control falls through to the desktop's handler.
    if (!browser.empty()) return util::startDetached({browser, addr});
  }
  const QUrl url(QString::fromStdString(addr), QUrl::TolerantMode);
  if (!url.isValid()) return false;
  if (desktopHooks().openUrl) return desktopHooks().openUrl(url);
  return QDesktopServices::openUrl(url);
}

// --- sounds ---

bool PlaySoundSetting(const QString& nameOrPath, bool direct) {
  const std::string path =
      soundFilePath(shell::paths().OptionsFile, nameOrPath.toStdString(), direct, shell::paths().AppDir);
  // Tested here because loading reports its errors only later; true from this function means that
  // playing was handed on, not that it was heard.
  if (path.empty() || !QFileInfo(q(path)).isFile()) return false;
  if (desktopHooks().playSound) {
    desktopHooks().playSound(q(path));
    return true;
  }
#ifdef PARLIVO_HAVE_MULTIMEDIA
  // The effect frees itself when it has played (or failed to load).
  auto* effect = new QSoundEffect(QCoreApplication::instance());
  // The signal comes at the start of playing as well as at the end, hence the test.
  QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
    if (!effect->isPlaying()) effect->deleteLater();
  });
  // Loading may finish after this function has returned, so playing starts on Ready. Both handlers
  // are connected before setSource so that no change of status is missed.
  QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
    if (effect->status() == QSoundEffect::Error) effect->deleteLater();
    if (effect->status() == QSoundEffect::Ready) effect->play();
  });
  effect->setSource(QUrl::fromLocalFile(q(path)));
  return true;
#else
  return false;
#endif
}

// --- menus ---

void FillMenuFromSections(QMenu& menu, int firstIndex, const std::string& iniPath,
                          const std::function<void(QAction*)>& onClick, const QString& emptyText) {
  const QList<QAction*> actions = menu.actions();
  // Entries before firstIndex stay. The list is a copy, so removing actions does not upset the
  // loop.
  for (int i = qMax(0, firstIndex); i < actions.size(); ++i) {
    menu.removeAction(actions[i]);
    // Actions owned by someone else are only taken out of the menu, not deleted.
    if (actions[i]->parent() == &menu) delete actions[i];
  }
  TIniFile ini(iniPath);
  const auto sections = ini.readSections();
  if (sections.empty()) {
    QAction* none = menu.addAction(emptyText);
    none->setEnabled(false);
    return;
  }
  for (const auto& s : sections) {
    QAction* a = menu.addAction(q(s).replace("&", "&&"));  // a name is no mnemonic
    // The data holds the plain section name for onClick, as the text has its ampersands doubled:
    // "R&D" becomes "R&&D" there.
    a->setData(q(s));
    QObject::connect(a, &QAction::triggered, &menu, [onClick, a] {
      if (onClick) onClick(a);
    });
  }
}

// --- dialogs ---

QString BrowseForFolder(const QString& title, QWidget* parent) {
  // The result is empty when the user cancels Qt's dialog, so callers must test for that.
  if (desktopHooks().browseForFolder) return desktopHooks().browseForFolder(title);
  return QFileDialog::getExistingDirectory(parent, title);
}

}  // namespace parlivo::settings
