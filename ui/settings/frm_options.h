#pragma once
// The Options window: edits the preference keys of PV35_Options.ini.
// It reads the file when it is created and writes it only on "&OK";
// "&Cancel" writes nothing. A file that cannot be written is reported
// through the error reporter and the window stays open.
//
// Controls follow one naming rule so tests and the settings keys meet:
// "chk" + key for a check box, "edt" + key for an edit field or number
// field (e.g. chkTrashPrompt, edtMsgQuoteChar, edtFetchSizeLimit).
// Created, shown modally and freed by the main window; after a successful
// save it emits optionsApplied() with what the main window must change now.
#include <QDialog>
#include <functional>

#include "core/settings/options_catalogue.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

class TfrmOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmOptions(QWidget* parent = nullptr);

  QTabWidget* pages() const { return m_pages; }
  QPushButton* btnOK() const { return m_ok; }
  QPushButton* btnCancel() const { return m_cancel; }
  // A check box by its key, nullptr when the window has none.
  QCheckBox* check(const QString& key) const;
  // An edit or number field by its key ("edt" + key).
  QLineEdit* edit(const QString& key) const;
  QSpinBox* number(const QString& key) const;
  // The sample label of a font section ("MainWindowFont", ...).
  QLabel* fontSample(const QString& section) const;

  // Stand-ins for the platform dialogs (tests). The font hook edits the
  // font and returns true for OK; the file hook returns a path or empty.
  std::function<bool(QFont& font)> fontDialogHook;
  std::function<QString(const QString& filter)> fileDialogHook;

 signals:
  void optionsApplied(const parlivo::settings::MainWindowEffects& effects);

 public slots:
  void btnOKClick();

 private:
  struct FontSlot {
    const char* section;
    parlivo::settings::FontRecord record;
    QLabel* sample = nullptr;
    bool mainWindow = false;
  };

  QWidget* buildGeneral();
  QWidget* buildMessage();
  QWidget* buildReplying();
  QWidget* buildFonts();
  QWidget* buildSounds();
  QWidget* buildFolders();
  QWidget* buildLogging();
  QWidget* buildAdvanced();
  QWidget* buildSecurity();
  QWidget* buildPrinting();

  QCheckBox* makeCheck(const char* key);
  QLineEdit* makeEdit(const char* key);
  QSpinBox* makeNumber(const char* key, int lo, int hi);
  QPushButton* makeFontButton(FontSlot& slot);
  QString chooseFile(const QString& filter);
  void showFontSample(const FontSlot& slot);
  void loadValues();
  parlivo::settings::OptionsFormValues collectValues() const;

  parlivo::settings::OptionsFormValues m_loaded;
  FontSlot m_fonts[4];
  bool m_mainFontsChanged = false;
  bool m_leftMarginEdited = false;
  bool m_topMarginEdited = false;
  QString m_leftMarginText, m_topMarginText;

  QTabWidget* m_pages = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QRadioButton* m_sigBefore = nullptr;
  QRadioButton* m_sigAfter = nullptr;
  QRadioButton* m_previewFont = nullptr;
  QRadioButton* m_customFont = nullptr;
  QPushButton* m_browserButton = nullptr;
};
