/*
 * Shows the details of a server certificate that failed verification and turns the user's choice
 * into stored fingerprints. installCertificateQuestion registers askTrustCertificate with the
 * transport layer, which supplies the certificate details. That function looks up the connections
 * using the host and port, runs the dialog modally and, on acceptance, stores the fingerprint for
 * each of them. It returns true only when the user agreed and every store succeeded.
 */
#include "ui/mailops/frm_certificate.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/mailops/accounts.h"
#include "ui/base/qt_text.h"

using namespace parlivo;

namespace {

// The fingerprint in two lines of sixteen pairs, so the dialog stays narrow.
QString fingerprintLines(const std::string& fp) {
  // Thirty-two pairs with separators make 95 characters. The first sixteen pairs fill 47, the
  // separator at index 47 gives way to the line break, and the second line starts at 48. Text of
  // 48 characters or fewer stays on one line.
  const QString text = q(fp);
  return text.size() > 48 ? text.left(47) + "\n" + text.mid(48) : text;
}
}  // namespace

TfrmCertificate::TfrmCertificate(const transport::CertificateDetails& d, const QStringList& accounts,
                                 QWidget* parent)
    : QDialog(parent) {
  setObjectName("frmCertificate");
  setWindowTitle(d.changed() ? "Server certificate changed" : "Untrusted server certificate");
  auto* icon = new QLabel(this);
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
  icon->setAlignment(Qt::AlignTop);
  auto* heading = new QLabel(
      QString(
          "The server %1 presented a certificate that could not be verified. Check the details below before "
          "you trust it; a certificate you do not expect can mean that someone is intercepting the "
          "connection.")
          .arg(q(d.host)),
      this);
  heading->setWordWrap(true);
  m_changed = new QLabel(this);
  m_changed->setObjectName("lblChanged");
  m_changed->setWordWrap(true);
  m_changed->setTextFormat(Qt::PlainText);
  m_changed->setText(
      QString("Warning: this certificate is not the one you trusted before for this server. If the "
              "server's operator did not tell you it changed, do not trust it.\nTrusted before: %1")
          .arg(q(d.previousFingerprint)));
  m_changed->setStyleSheet("QLabel { font-weight: bold; }");
  m_changed->setVisible(d.changed());

  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Adds one line to the form. The object name is "field " plus the row name, and field() searches
  // for that same string, so the two must change together.
  auto row = [&](const QString& name, const QString& value, bool monospace = false) {
    auto* label = new QLabel(value, this);
    label->setObjectName("field " + name);
    // A QLabel left to detect the format would render a value that looks like rich text as markup.
    // Plain text shows the certificate's strings as they came.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(!monospace);
    if (monospace) label->setFont(fixed);
    form->addRow(name + ":", label);
  };
  // A port of 0 is left out, so the row then shows the host alone.
  row("Server", d.port ? QString("%1:%2").arg(q(d.host)).arg(d.port) : q(d.host));
  // With two or more accounts the row is named "Accounts", and field("Account") then returns an
  // empty string.
  row(accounts.size() == 1 ? "Account" : "Accounts", accounts.join(", "));
  row("Subject", q(d.subject));
  row("Issuer", q(d.issuer));
  row("Valid from", q(d.notBefore));
  row("Valid until", q(d.notAfter));
  row("Host name",
      d.hostMatches ? QString("matches %1").arg(q(d.host)) : QString("does NOT match %1").arg(q(d.host)));
  row("SHA-256 fingerprint", fingerprintLines(d.fingerprint), true);
  row("Reason", q(d.reason));

  m_trust = new QPushButton("&Trust this certificate for this account", this);
  m_trust->setObjectName("btnTrust");
  m_cancel = new QPushButton("Cancel", this);
  m_cancel->setObjectName("btnCancel");
  // Enter must never trust by accident.
  m_trust->setAutoDefault(false);
  // With auto-default off, the trust button does not take over Enter even while it has the focus,
  // so the key still presses Cancel.
  m_cancel->setDefault(true);
  connect(m_trust, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_trust);
  buttons->addWidget(m_cancel);

  auto* text = new QVBoxLayout;
  text->addWidget(heading);
  text->addWidget(m_changed);
  text->addLayout(form);
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addLayout(text, 1);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top);
  all->addSpacing(8);
  all->addLayout(buttons);
  // Space presses the focused button, so the focus starts on Cancel as well.
  m_cancel->setFocus();
}

QString TfrmCertificate::field(const QString& name) const {
  auto* label = findChild<QLabel*>("field " + name);
  return label ? label->text() : QString();
}

bool askTrustCertificate(const transport::CertificateDetails& d) {
  const std::vector<mailops::ServerUse> uses = mailops::accountsUsingServer(d.host, d.port);
  if (uses.empty()) return false;
  QStringList accounts;
  // One account can use the server for more than one connection. The dialog names it once, while
  // the storing loop below still visits each use.
  for (const auto& use : uses)
    if (!accounts.contains(q(use.account))) accounts << q(use.account);
  TfrmCertificate dialog(d, accounts, QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return false;
  // The call stands to the left of && so that it runs for every use, even after a failure. If the
  // first store fails and the second succeeds, both were tried and the result is false.
  bool stored = true;
  for (const auto& use : uses)
    stored = mailops::setTrustedCertificate(use.account, use.smtp, d.fingerprint) && stored;
  return stored;
}

void installCertificateQuestion() { transport::setCertificateQuestion(askTrustCertificate); }
