#pragma once
// TfrmCertificate: asks whether to trust a server certificate that failed
// verification, showing what the user needs to judge it. The answer is
// stored as the trusted fingerprint of every account connection to that
// server, so the next connection with the same certificate asks nothing.
#include <QDialog>
#include <QStringList>

#include "core/transport/client_socket.h"

class QLabel;
class QPushButton;

class TfrmCertificate : public QDialog {
  Q_OBJECT
 public:
  // accounts: the accounts the answer is stored for (shown to the user).
  TfrmCertificate(const parlivo::transport::CertificateDetails& details, const QStringList& accounts,
                  QWidget* parent = nullptr);

  QPushButton* btnTrust() const { return m_trust; }
  QPushButton* btnCancel() const { return m_cancel; }
  // Shown only when the server's certificate changed since it was trusted.
  QLabel* lblChanged() const { return m_changed; }
  // The value shown for a field: "Server", "Account", "Subject", "Issuer",
  // "Valid from", "Valid until", "Host name", "SHA-256 fingerprint", "Reason".
  QString field(const QString& name) const;

 private:
  QPushButton* m_trust;
  QPushButton* m_cancel;
  QLabel* m_changed;
};

// The GUI's certificate question (see transport::setCertificateQuestion):
// shows TfrmCertificate on the GUI thread and stores a "trust" answer.
// Nothing is asked, and the certificate is refused, when no account uses
// the server (there is nowhere to keep the answer).
bool askTrustCertificate(const parlivo::transport::CertificateDetails& details);
void installCertificateQuestion();
