/*
 * Shows one sending session in a window and keeps the two alive together. A sending request
 * reaches the factory that installSendMailWindows() registers; it makes a window on the heap,
 * whose constructor makes the session, and hands back that session. Closing tells the session
 * first, then freeWhenIdle() deletes the window from the event loop once the session is no longer
 * busy.
 */
#include "ui/mailops/frm_send_mail.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/base/qt_text.h"

using namespace parlivo;

namespace {

// A function-local static exists from its first use, whatever the order of static initialisation.
std::function<void(TfrmSendMail&)>& createdHook() {
  static std::function<void(TfrmSendMail&)> hook;
  return hook;
}

ui::SessionProgressWindow::Look sendMailLook() {
  ui::SessionProgressWindow::Look look;
  look.objectName = "frmSendMail";
  look.windowTitle = "Tobrin Parlivo - Sending mail";
  look.title = "Sending mail...";
  look.intro = "Please wait while Parlivo is sending your e-mail to its recipients.";
  look.accountCaption = QString::fromUtf8("\u2022 Account used to send:");
  look.accountIdle = "No account in use";
  look.listName = "lstQueue";
  look.listHeader = "Message";
  look.listPage = "Send queue";
  look.waitingIcon = QStyle::SP_FileIcon;
  look.size = QSize(500, 480);
  look.repaintConnection = true;
  return look;
}

}  // namespace

void TfrmSendMail::setCreatedHook(std::function<void(TfrmSendMail&)> hook) {
  createdHook() = std::move(hook);
}

TfrmSendMail::TfrmSendMail(mailops::DataMainMailStore& store, const mailops::SessionContext& context)
    : SessionProgressView(sendMailLook()) {
  lblAccount()->setObjectName("lblAccount");
  // Under the connection state, above the operation.
  m_message = new QLabel("Sending message #0 out of a total of 0.", statusBox());
  statusLayout()->insertWidget(1, m_message);

  connect(btnHide(), &QPushButton::clicked, this, &QWidget::showMinimized);
  // m_session is looked up at the click, so connecting before the session exists is fine.
  connect(btnStop(), &QPushButton::clicked, this, [this] { m_session->Stop(); });

  // Made after the widgets, as the window itself is the session's view and timer host and must be
  // ready for its calls.
  m_session = std::make_unique<mailops::TSendMailSession>(*this, *this, store, store, context);
  // Runs last, so the hook can already use session().
  if (createdHook()) createdHook()(*this);
}

// Ends the session while this is still a whole TfrmSendMail, so any view call during its teardown
// finds live widgets.
TfrmSendMail::~TfrmSendMail() { m_session.reset(); }

void TfrmSendMail::setMessageLine(const std::string& text) { m_message->setText(q(text)); }
bool TfrmSendMail::appendLog(const std::string& text, mailops::LogColour colour) {
  writeLog(text, colour, false);
  return true;
}
void TfrmSendMail::showWindow() {
  // The Hide button minimizes the window, and show() alone would leave it minimized.
  if (isMinimized()) showNormal();
  show();
  raise();
}

void TfrmSendMail::freeWhenIdle() {
  // A close may arrive from the pump while the session is inside a step;
  // the window (and its session) goes only once no step is running.
  QPointer<TfrmSendMail> self(this);
  // The zero timer moves the delete out of closeEvent(). Its context is qApp, not the window, so
  // the QPointer is what tells that the window has already gone. While busy, each check queues the
  // next.
  QTimer::singleShot(0, qApp, [self] {
    if (!self) return;
    if (self->m_session->busy())
      self->freeWhenIdle();
    else
      delete self.data();
  });
}

void TfrmSendMail::closeEvent(QCloseEvent* e) {
  m_session->closeRequested();
  e->accept();
  // A second close before the delete still reaches the session, but must not start a second chain
  // of checks.
  if (!m_freeing) {
    m_freeing = true;
    freeWhenIdle();
  }
}

void installSendMailWindows(store::TDataMain& data, const mailops::SessionContext& context) {
  // Static because the registered context keeps only raw pointers to it. A further call destroys
  // the earlier store, so windows made over that one must be gone by then.
  static std::unique_ptr<mailops::DataMainMailStore> store;
  store = std::make_unique<mailops::DataMainMailStore>(data);
  mailops::SendMailContext c;
  c.store = store.get();
  c.filer = store.get();
  c.session = context;
  // The factory outlives this call: it copies context and reaches store without a capture because
  // store is static.
  c.makeWindow = [context](const std::string&) -> mailops::TSendMailSession* {
    auto* window = new TfrmSendMail(*store, context);
    return &window->session();
  };
  mailops::setSendMailContext(c);
}
