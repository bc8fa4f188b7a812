#pragma once
// NamedListManager: the modal manager of a list of named entries (the
// signatures, the message templates): a heading, a line of explanation, the
// list with Add, Properties, Delete and Close beside it. Properties and
// Delete act on the current row and are enabled only while there is one; a
// double click is Properties; Delete asks first. A subclass says how the
// rows are read and what each button does to its store; after every change
// the list is read again. Created, run and destroyed per use.
//
// Also the small pieces the composition dialogs share: a bold heading and
// the OK/Cancel row.
#include <QDialog>

class QBoxLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace parlivo::compose::ui {

// A bold label.
QLabel* heading(const QString& text, QWidget* parent);
// Adds to layout a right-aligned "&OK" (the default) and "&Cancel"; Cancel
// rejects parent, OK is the caller's to connect.
struct OkCancel {
  QPushButton* ok;
  QPushButton* cancel;
};
OkCancel addOkCancelRow(QDialog* parent, QBoxLayout* layout);

class NamedListManager : public QDialog {
  Q_OBJECT
 public:
  struct Look {
    QString objectName;
    QString windowTitle;
    QString heading;
    QString intro;
    QString listName;        // object name of the list
    QString deleteQuestion;  // asked before Delete
  };

  QListWidget* list() const { return m_list; }
  QPushButton* btnAdd() const { return m_add; }
  QPushButton* btnProperties() const { return m_properties; }
  QPushButton* btnDelete() const { return m_delete; }
  QPushButton* btnClose() const { return m_close; }

  // Reads the rows again; the first becomes current.
  void fillList();
  void btnAddClick();
  void btnPropertiesClick();
  void btnDeleteClick();

 protected:
  // The subclass's constructor calls fillList() once it is set up.
  NamedListManager(const Look& look, QWidget* parent);
  // True while fillList() builds the rows (item changes then are not edits).
  bool filling() const { return m_filling; }

  // Adds the rows to list().
  virtual void addRows() = 0;
  // Asks for a new entry and stores it; true when the list changed.
  virtual bool addEntry() = 0;
  // Edits item's entry; true when the list changed.
  virtual bool editEntry(QListWidgetItem* item) = 0;
  // Deletes item's entry (already confirmed).
  virtual void deleteEntry(QListWidgetItem* item) = 0;

 private:
  void updateButtons();
  QString m_deleteQuestion;
  QListWidget* m_list;
  QPushButton* m_add;
  QPushButton* m_properties;
  QPushButton* m_delete;
  QPushButton* m_close;
  bool m_filling = false;
};

}  // namespace parlivo::compose::ui
