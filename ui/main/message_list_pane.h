#pragma once
// The main window's message list: the view over the list model with its
// columns, and what the commands need of it (the focused row, the selection
// with the rows' read state, taking rows out, the column order). The window
// owns the pane, fills the model and reacts to the focused row.
#include <QObject>
#include <string>
#include <vector>

class QWidget;
class TfrmMain;

namespace parlivo::view {
struct cSelectedMessage;
}

namespace parlivo::ui {

class TMessageListModel;
class TMessageListView;

class TMessageListPane : public QObject {
  Q_OBJECT
 public:
  // Builds the view (a child of parent) with its model and column layout.
  TMessageListPane(TfrmMain& owner, QWidget* parent);

  TMessageListView* view() const { return m_view; }
  TMessageListModel* model() const { return m_model; }

  // -1 when no row has the focus.
  int focusedRow() const;
  // "" when no row has the focus.
  std::string focusedKey() const;
  // The selected rows in list order.
  std::vector<int> selectedRows() const;
  std::vector<view::cSelectedMessage> selectedMessages() const;
  // Takes the rows of keys out (keys no longer listed are passed over).
  void removeRows(const std::vector<std::string>& keys);
  // Notes where each column sits now (after the user moved one).
  void refreshColumnIndexes();

 private:
  TMessageListView* m_view = nullptr;
  TMessageListModel* m_model = nullptr;
  int m_columnPositions[5] = {0, 1, 2, 3, 4};
  int m_keySlot = -1;
};

}  // namespace parlivo::ui
