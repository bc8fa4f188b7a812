#pragma once
// The "Sign-in" page of the account windows: password or OAuth2, the
// provider (a preset or custom endpoints), and the sign-in itself:
// "Sign in with the provider..." opens the provider's page in the browser
// (the one link opener, so the browser chosen in Options is used) and
// waits, with a cancellable progress window, for the redirect; the state
// line shows who is signed in and until when the access token holds;
// "Sign out" forgets the tokens at once.
//
// The settings are written by save() (the window's OK); a sign-in stores
// its refresh token when it succeeds, whatever the window does next.
#include <QWidget>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TOAuth2SignInBox : public QWidget {
  Q_OBJECT
 public:
  explicit TOAuth2SignInBox(const std::string& accountName, QWidget* parent = nullptr);

  QComboBox* cboAuthMethod() const { return m_method; }
  QComboBox* cboProvider() const { return m_provider; }
  QLineEdit* edtAuthURL() const { return m_authUrl; }
  QLineEdit* edtTokenURL() const { return m_tokenUrl; }
  QLineEdit* edtClientID() const { return m_clientId; }
  QLineEdit* edtClientSecret() const { return m_clientSecret; }
  QLineEdit* edtScope() const { return m_scope; }
  QLabel* lblState() const { return m_state; }
  QPushButton* btnSignIn() const { return m_signIn; }
  QPushButton* btnSignOut() const { return m_signOut; }

  // Writes the sign-in keys; false (reported) when the write failed.
  bool save();
  // How long a sign-in waits for the browser, in seconds (tests shorten it).
  void setSignInTimeout(int seconds) { m_timeout = seconds; }

 public slots:
  void signIn();
  void signOut();

 private:
  void showState();
  void enableFields();
  std::string m_account;
  int m_timeout = 300;
  QComboBox *m_method, *m_provider;
  QLineEdit *m_authUrl, *m_tokenUrl, *m_clientId, *m_clientSecret, *m_scope;
  QLabel *m_help, *m_state;
  QPushButton *m_signIn, *m_signOut;
};
