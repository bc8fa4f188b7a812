/*
 * Shows the about window and finds the manual its links lead to. The constructor gives the link
 * labels private "manual:" targets or a "mailto:" target, and linkActivated sorts a click by that
 * prefix and passes it to a hook. The hooks are public members that the owner fills in before the
 * window runs; an empty openUrl or compose makes its link do nothing, while an empty
 * showSystemInfo falls back to a built-in text window.
 */
#include "ui/shell/frm_about.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/settings/desktop_utils.h"
#include "core/shell/logs.h"
#include "core/shell/system_info.h"

using namespace parlivo;

QString ui::manualPath() {
  const QDir bin(QCoreApplication::applicationDirPath());
  // Order matters: the installed copy wins over the one in a build tree. Both paths start from the
  // binary's folder, so a binary in /usr/bin looks for /usr/share/doc/parlivo/README.md first,
  // then /usr/README.md.
  for (const QString& rel :
       {QStringLiteral("../share/doc/parlivo/README.md"), QStringLiteral("../README.md")}) {
    const QFileInfo f(bin.filePath(rel));
    // The canonical form removes the ".." and any symbolic links, so the URL made from it is a
    // clean absolute path.
    if (f.isFile()) return f.canonicalFilePath();
  }
  return {};
}

void ui::openManual(const std::function<void(const QUrl&)>& openUrl) {
  const QString path = manualPath();
  // The missing file is reported before the hook is looked at, so the message appears even when
  // openUrl is empty.
  if (path.isEmpty()) {
    shell::errorReporter().ShowError(kManualMissing);
    return;
  }
  if (openUrl) openUrl(QUrl::fromLocalFile(path));
}

namespace {

QLabel* linkLabel(QWidget* parent, const char* name, const QString& href, const QString& text) {
  auto* l = new QLabel(QString("<a href=\"%1\">%2</a>").arg(href, text.toHtmlEscaped()), parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::RichText);
  // The label is not told to open links itself, so a click or key press only emits linkActivated
  // and the window decides what happens.
  l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  return l;
}

// The program's mark, drawn here so the window needs no image file.
QPixmap productMark() {
  QPixmap pm(48, 48);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x2a, 0x6f, 0xb5));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(2, 8, 44, 32, 5, 5);
  // The two strokes meet at (24, 28), the middle of the 48 pixel width, and form the flap of an
  // envelope on the rectangle drawn before them.
  p.setPen(QPen(Qt::white, 3));
  p.drawLine(6, 12, 24, 28);
  p.drawLine(24, 28, 42, 12);
  return pm;
}

}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle("About Parlivo");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* mark = new QLabel(this);
  mark->setPixmap(productMark());
  top->addWidget(mark, 0, Qt::AlignTop);
  auto* names = new QVBoxLayout;
  m_product = new QLabel("Tobrin Parlivo", this);
  m_product->setObjectName("lblProduct");
  QFont f = m_product->font();
  f.setPointSizeF(f.pointSizeF() * 1.6);
  f.setBold(true);
  m_product->setFont(f);
  m_version = new QLabel(ui::kProductVersion, this);
  m_version->setObjectName("lblVersion");
  auto* blurb = new QLabel("An e-mail client for POP3 and SMTP accounts.", this);
  names->addWidget(m_product);
  names->addWidget(m_version);
  names->addWidget(blurb);
  top->addLayout(names, 1);
  layout->addLayout(top);
  // "manual:" is no real scheme; it only has to match the prefix tested in linkActivated.
  m_home = linkLabel(this, "lblHomePage", "manual:home", "Parlivo manual");
  m_support = linkLabel(this, "lblSupport", "manual:support", "Support and troubleshooting");
  m_contact = linkLabel(this, "lblContact", QString("mailto:") + ui::kContactAddress,
                        QString("Write to us: ") + ui::kContactAddress);
  for (QLabel* l : {m_home, m_support, m_contact}) {
    layout->addWidget(l);
    connect(l, &QLabel::linkActivated, this, &TfrmAbout::linkActivated);
  }
  auto* buttons = new QHBoxLayout;
  m_sysInfo = new QPushButton("&System Info", this);
  m_ok = new QPushButton("&OK", this);
  m_ok->setDefault(true);
  buttons->addWidget(m_sysInfo);
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  layout->addLayout(buttons);
  connect(m_sysInfo, &QPushButton::clicked, this, &TfrmAbout::btnSystemInfoClick);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmAbout::linkActivated(const QString& link) {
  if (link.startsWith("manual:")) {
    // The part after the colon is not looked at: the home and the support link open the same file.
    ui::openManual(openUrl);
  } else if (link.startsWith("mailto:")) {
    // Seven is the length of "mailto:", so compose receives the bare address.
    if (compose) compose(link.mid(7).toStdString());
  }
}

void TfrmAbout::btnSystemInfoClick() {
  // This system has no separate information tool; the program's own
  // system-information text stands in for it.
  const QString text = QString::fromStdString(shell::SystemInfoText()).replace("\r\n", "\n");
  // A hook gets the same text, line ends already converted, and no window opens.
  if (showSystemInfo) {
    showSystemInfo(text);
    return;
  }
  QDialog dlg(this);
  dlg.setWindowTitle("System Info");
  auto* l = new QVBoxLayout(&dlg);
  auto* edit = new QPlainTextEdit(text, &dlg);
  edit->setReadOnly(true);
  l->addWidget(edit);
  auto* close = new QPushButton("&Close", &dlg);
  l->addWidget(close, 0, Qt::AlignRight);
  connect(close, &QPushButton::clicked, &dlg, &QDialog::accept);
  dlg.resize(480, 320);
  dlg.exec();
}
