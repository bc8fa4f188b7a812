#pragma once
// Where the keyboard focus is, made visible on the panes of a window:
// - the focused pane draws its selection in the highlight colour, the
//   others in a quieter inactive-selection colour;
// - the focused pane has a frame in the highlight colour.
// Qt's own styles draw every selection of the active window alike,
// focused or not, and some panes (an empty list) show no focus at all.
#include <QString>

class QAbstractItemView;
class QMenu;
class QMenuBar;
class QWidget;

namespace parlivo::ui {

// Marks w (a list, tree, combo box or viewer) as a pane that shows focus.
// The marks live as long as w.
void markFocus(QWidget* w);
// The frame drawn on w while it has focus (nullptr when w is not marked).
QWidget* focusFrameOf(const QWidget* w);

// Gives every item of menu (and of its submenus) a mnemonic: one that has
// none gets the first letter of a word, else any letter, not yet taken in
// that menu. Existing mnemonics stay.
void assignMnemonics(QMenu* menu);
void assignMnemonics(QMenuBar* bar);
// text without its mnemonic marks ("&&" stays a "&").
QString withoutMnemonic(const QString& text);

}  // namespace parlivo::ui
