/*
 * Moves fonts and column layouts between widgets and sections of an ini file, and puts the focus
 * on a list row. Each load routine has to agree with its save routine on key names and on two
 * encodings, the colour number and the sort code. Layouts are stored by visual position with the
 * column's name beside it, so a saved layout still fits when the logical order of the columns
 * changes.
 */
#include "ui/main/main_ui_utils.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>

#include "core/settings/ini_file.h"

namespace parlivo::ui::mainwnd {

FontRecord LoadFont(const std::string& iniPath, const std::string& section) {
  settings::TIniFile ini(iniPath);
  FontRecord r;
  // Recorded separately because a missing section still yields a usable font made of the defaults
  // below.
  r.present = ini.SectionExists(section);
  r.font.setFamily(QString::fromStdString(ini.ReadString(section, "FontName", "MS Sans Serif")));
  r.font.setPointSize(static_cast<int>(ini.ReadInteger(section, "FontSize", 8)));
  // Red sits in the lowest byte: 0xFF8000 reads as red 0, green 128, blue 255.
  const auto bgr = static_cast<unsigned long>(ini.ReadInteger(section, "FontColor", 0));
  r.color = QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
  r.font.setBold(ini.ReadBool(section, "FontBold", false));
  r.font.setItalic(ini.ReadBool(section, "FontItalic", false));
  r.font.setUnderline(ini.ReadBool(section, "FontUnderline", false));
  r.font.setStrikeOut(ini.ReadBool(section, "FontStrikeOut", false));
  return r;
}

void SaveFont(const std::string& iniPath, const std::string& section, const QFont& font, const QColor& color) {
  settings::TIniFile ini(iniPath);
  ini.WriteString(section, "FontName", font.family().toStdString());
  // The font needs a size in points; pointSize() gives -1 for one set in pixels.
  ini.WriteInteger(section, "FontSize", font.pointSize());
  // The reverse of the unpacking in LoadFont: pure blue is written as 16711680.
  ini.WriteInteger(section, "FontColor", color.red() | (color.green() << 8) | (color.blue() << 16));
  ini.WriteInteger(section, "FontCharset", 1);
  ini.WriteBool(section, "FontBold", font.bold());
  ini.WriteBool(section, "FontItalic", font.italic());
  ini.WriteBool(section, "FontUnderline", font.underline());
  ini.WriteBool(section, "FontStrikeOut", font.strikeOut());
  ini.UpdateFile();
}

void LoadColumnLayout(QTreeView& view, const QStringList& names, const std::string& iniPath,
                      const std::string& section) {
  settings::TIniFile ini(iniPath);
  QHeaderView* h = view.header();
  for (int n = 0; n < h->count(); ++n) {
    const std::string prefix = "Column" + std::to_string(n);
    const QString name = QString::fromStdString(ini.ReadString(section, prefix + "_Name", ""));
    const int logical = names.indexOf(name);
    if (name.isEmpty() || logical < 0) continue;
    h->setSectionHidden(logical, !ini.ReadBool(section, prefix + "_Visible", true));
    const int width = static_cast<int>(ini.ReadInteger(section, prefix + "_Width", h->sectionSize(logical)));
    // A hidden section reports width 0 and is saved that way; skipping 0 keeps the width the
    // column had before.
    if (width > 0) h->resizeSection(logical, width);
    // Positions are filled from the left. With columns A, B, C and the saved order C, A, B, step 0
    // moves C from 2 to 0, and A and B then already stand at 1 and 2.
    h->moveSection(h->visualIndex(logical), n);
    switch (ini.ReadInteger(section, prefix + "_Sort", 0)) {
      case 1: view.sortByColumn(logical, Qt::DescendingOrder); break;
      case 2: view.sortByColumn(logical, Qt::AscendingOrder); break;
      default: break;
    }
  }
}

void SaveColumnLayout(const QTreeView& view, const QStringList& names, const std::string& iniPath,
                      const std::string& section) {
  settings::TIniFile ini(iniPath);
  // Drops entries of columns that no longer exist. Other keys in the section go too, so it must
  // hold nothing but the layout.
  ini.EraseSection(section);
  const QHeaderView* h = view.header();
  for (int n = 0; n < h->count(); ++n) {
    const int logical = h->logicalIndex(n);
    const std::string prefix = "Column" + std::to_string(n);
    ini.WriteBool(section, prefix + "_Visible", !h->isSectionHidden(logical));
    ini.WriteInteger(section, prefix + "_Width", h->sectionSize(logical));
    // value() gives an empty string for a column beyond the list, and LoadColumnLayout skips such
    // an entry.
    ini.WriteString(section, prefix + "_Name", names.value(logical).toStdString());
    // 0 is unsorted, 1 descending and 2 ascending, matching the switch in LoadColumnLayout.
    int sort = 0;
    if (h->isSortIndicatorShown() && h->sortIndicatorSection() == logical)
      sort = h->sortIndicatorOrder() == Qt::DescendingOrder ? 1 : 2;
    ini.WriteInteger(section, prefix + "_Sort", sort);
  }
  ini.UpdateFile();
}

// Call it after the rows are gone, since it counts those left. If the last of 5 rows (index 4) was
// removed, 4 remain and the focus goes to row 3.
int FocusRowAfterRemoval(int formerIndex, QTreeView& view) {
  QAbstractItemModel* m = view.model();
  const int rows = m ? m->rowCount() : 0;
  // Has to return before the clamp, whose upper bound would be -1, below its lower one.
  if (rows == 0) {
    if (view.selectionModel()) view.selectionModel()->clear();
    return -1;
  }
  const int row = std::clamp(formerIndex, 0, rows - 1);
  const QModelIndex idx = m->index(row, 0);
  view.selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view.scrollTo(idx);
  return row;
}

int FocusFirstRow(QTreeView& view) { return FocusRowAfterRemoval(0, view); }

}  // namespace parlivo::ui::mainwnd
