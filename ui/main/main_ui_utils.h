#pragma once
// Font records and list-column layouts in the options file, and the row
// focusing routines of the lists, as the main window needs them. Written
// here until the shared routines of the settings area exist; the section
// formats are those of the shared routines, so switching changes no file.
#include <QFont>
#include <QColor>
#include <functional>
#include <string>

class QTreeView;

namespace parlivo::ui::mainwnd {

struct FontRecord {
  QFont font;
  QColor color;
  bool present = false;  // the section exists in the file
};

// Reads "FontName" ("MS Sans Serif"), "FontSize" (8), "FontColor" (0, a
// Windows 0x00BBGGRR value), "FontCharset" (1) and the four style booleans.
FontRecord LoadFont(const std::string& iniPath, const std::string& section);
void SaveFont(const std::string& iniPath, const std::string& section, const QFont& font, const QColor& color);

// Column layout keys "Column<n>_Name/_Visible/_Width/_Sort" for each visual
// position n; a column is known by the header's objectName list (names[i]
// names logical column i). A name the list lacks skips that position.
void LoadColumnLayout(QTreeView& view, const QStringList& names, const std::string& iniPath,
                      const std::string& section);
void SaveColumnLayout(const QTreeView& view, const QStringList& names, const std::string& iniPath,
                      const std::string& section);

// Selects, focuses and scrolls to a row: the former index or, beyond the
// end, the last row. Returns the row focused, or -1 when the list is empty.
int FocusRowAfterRemoval(int formerIndex, QTreeView& view);
int FocusFirstRow(QTreeView& view);

}  // namespace parlivo::ui::mainwnd
