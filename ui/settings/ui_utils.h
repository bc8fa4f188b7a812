#pragma once
// Shared window routines: fonts and list columns in the settings file, the
// bar layout files, row focus in lists, links, sounds, menus of settings
// sections and the folder dialog. None keeps state; each reads what it
// needs when it runs. Link, browser and sound routines never go through a
// shell and report nothing when the desktop refuses, except a link whose
// scheme is not opened, which is refused with a message.
#include <QColor>
#include <QFont>
#include <QString>
#include <functional>
#include <string>

#include "core/settings/options_catalogue.h"

class QAbstractItemView;
class QAction;
class QMainWindow;
class QMenu;
class QTreeView;
class QTreeWidget;
class QUrl;
class QWidget;

namespace parlivo::settings {

class TIniFile;

// --- fonts ---
// A font record as a QFont (the character set has no QFont form and the
// colour is not part of a font: both stay in the record).
QFont fontFromRecord(const FontRecord& record);
// The record of a font; colour and character set taken from keep.
FontRecord recordFromFont(const QFont& font, const FontRecord& keep = {});
// The colour of a record (0x00BBGGRR).
QColor colorOfRecord(const FontRecord& record);

// What a font is for: General (lists, viewer, printing) or the composition
// Body, which keeps a fixed-pitch font when the user chose one.
enum class FontUse { General, Body };
// The font really used for a stored record: as stored when this machine has
// the font; otherwise (no record, or a font this machine lacks, such as
// another system's "MS Sans Serif") the desktop's general font, or its
// fixed font for a Body whose chosen font was fixed-pitch. Colour,
// character set and style stay the record's.
FontRecord fontRecordInUse(const FontRecord& stored, bool present, FontUse use = FontUse::General);
FontRecord fontRecordInUse(const TIniFile& ini, const std::string& section, FontUse use = FontUse::General);

// font = the font in use for the record of section (fontRecordInUse).
void LoadFont(const TIniFile& ini, const std::string& section, QFont& font, FontUse use = FontUse::General);
// Writes the record of font; colour and character set from keep.
void SaveFont(TIniFile& ini, const QFont& font, const std::string& section, const FontRecord& keep = {});

// --- list columns ---
// A column's component name is its header's Qt::UserRole data, or its
// header text when it has none.
QString columnName(const QTreeView& view, int logicalIndex);
// Applies a column layout of the named section: positions naming a column
// the list lacks are skipped. Sort 1 is descending, 2 ascending.
void LoadColumnLayout(QTreeView& view, const TIniFile& ini, const std::string& section);
void SaveColumnLayout(const QTreeView& view, TIniFile& ini, const std::string& section);

// --- rows ---
// After rows were removed: the row at formerIndex (or the last row) is
// selected, made current and scrolled to, and the view's current-changed
// notification fires for it; an empty list fires it with no row.
void FocusRowAfterRemoval(int formerIndex, QAbstractItemView& view);
// Selects, focuses and shows the first row (nothing in an empty list).
void FocusFirstRow(QAbstractItemView& view);
// Removes every row of a tree list.
void FreeAllRows(QTreeWidget& list);

// --- bar layouts ---
// The layout of a window's menus and bars (QMainWindow::saveState) in the
// named layout file. Loading a missing or foreign file changes nothing.
// Saving writes only when the layout differs from the one in the file.
bool loadBarLayout(QMainWindow& window, const std::string& layoutFile);
bool saveBarLayout(const QMainWindow& window, const std::string& layoutFile);

// --- links and the browser ---
// Opens a web or mail address: with "Options"/"Advanced_UseCostumBrowser",
// the chosen program with the address as its only argument; otherwise the
// desktop's handler. Any other scheme is refused with a message through
// the error reporter. True when the address was handed on.
bool OpenLink(const QString& address);
// (LaunchDefaultBrowser needs no window: core/settings/desktop_utils.h.)

// --- sounds ---
// Plays the sound of a "Sounds" key (or, with direct, the file path) without
// waiting. An empty path, a missing file or a build without sound support
// plays nothing. True when a sound was started.
bool PlaySoundSetting(const QString& nameOrPath, bool direct);

// --- menus ---
// Deletes the items of menu from firstIndex on, then adds one item per
// section of the settings file (its text the section name, its data the
// same) wired to onClick; a file without sections gives one disabled item
// reading emptyText.
void FillMenuFromSections(QMenu& menu, int firstIndex, const std::string& iniPath,
                          const std::function<void(QAction*)>& onClick, const QString& emptyText);

// --- dialogs ---
// A folder chosen in the folder dialog, or empty when cancelled.
QString BrowseForFolder(const QString& title, QWidget* parent = nullptr);

// Test hooks: when set they stand in for the desktop (the URL handler, the
// folder dialog, the sound system) and see what would be handed to it.
struct DesktopHooks {
  std::function<bool(const QUrl&)> openUrl;
  std::function<QString(const QString& title)> browseForFolder;
  std::function<void(const QString& path)> playSound;
};
DesktopHooks& desktopHooks();

}  // namespace parlivo::settings
