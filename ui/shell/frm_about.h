#pragma once
// The about window ("About Parlivo"): product name and version, links to
// the program's manual (the README installed with it; the program has no
// web site), a link that starts a message to the maker's contact address,
// "&System Info" and "&OK". Modal; created, run and destroyed per use.
//
// The links go through the hooks below: openUrl gets the manual's file
// URL, compose the contact address, showSystemInfo the system text. A
// manual that is not installed is reported through the error reporter.
#include <QDialog>
#include <QUrl>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace parlivo::ui {
// Where the program's manual is: <prefix>/share/doc/parlivo/README.md next
// to the installed binary, else README.md in the folder above the binary's
// (a build tree inside the source tree). Empty when neither exists.
QString manualPath();
// Opens the manual with openUrl, or reports that it is not installed.
void openManual(const std::function<void(const QUrl&)>& openUrl);
inline constexpr const char* kProductVersion = "v3.56";
inline constexpr const char* kContactAddress = "parlivo-support@example.org";
inline constexpr const char* kManualMissing =
    "The Parlivo manual (README.md) is not installed with this copy of the program.";
}  // namespace parlivo::ui

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget* parent = nullptr);
  QLabel* lblProduct() const { return m_product; }
  QLabel* lblVersion() const { return m_version; }
  QLabel* lblHomePage() const { return m_home; }
  QLabel* lblSupport() const { return m_support; }
  QLabel* lblContact() const { return m_contact; }
  QPushButton* btnSystemInfo() const { return m_sysInfo; }
  QPushButton* btnOK() const { return m_ok; }

  std::function<void(const QUrl&)> openUrl;
  std::function<void(const std::string& address)> compose;
  std::function<void(const QString& text)> showSystemInfo;

  void linkActivated(const QString& link);
  void btnSystemInfoClick();

 private:
  QLabel* m_product;
  QLabel* m_version;
  QLabel* m_home;
  QLabel* m_support;
  QLabel* m_contact;
  QPushButton* m_sysInfo;
  QPushButton* m_ok;
};
