/*
 * Lets a second start pass its requests to the instance already running for the same profile. Both
 * sides derive the socket name from the profile folder: the server object listens on it and turns
 * request lines into signals, and handOverToRunningInstance connects to it and writes them. The
 * hand-over must be tried first, and the server created only when it returns false, because a
 * failed listen removes the existing socket file.
 */
#include "ui/shell/frm_app_id_window.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

namespace {

// Only connections of this same user are served.
bool peerIsSameUser(QLocalSocket* socket) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  // The kernel supplies the peer's user id, so the peer cannot state its own; a failed query
  // counts as another user.
  if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return false;
  return cred.uid == ::getuid();
}

}  // namespace

TfrmAppIDWindow::TfrmAppIDWindow(const QString& profileFolder, QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)) {
  setObjectName("TfrmAppIDWindow");
  // Joined without a separator, so profileFolder must end with a slash.
  m_tempInfoFile = profileFolder + "PV35_TempInfo.ini";
  const QString name =
      QString::fromStdString(parlivo::shell::instanceSocketName(profileFolder.toStdString()));
  // Must come before listen(), which creates the socket with these access rights.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(name)) {
    // The name is taken only by a socket file that nobody serves any more
    // (the caller has just failed to connect to it).
    QLocalServer::removeServer(name);
    m_server->listen(name);
  }
  connect(m_server, &QLocalServer::newConnection, this, &TfrmAppIDWindow::onNewConnection);
}

TfrmAppIDWindow::~TfrmAppIDWindow() = default;

bool TfrmAppIDWindow::isListening() const { return m_server->isListening(); }

void TfrmAppIDWindow::onNewConnection() {
  // One signal can stand for several waiting connections, so the queue is emptied here.
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    if (!peerIsSameUser(socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes that came in before readyRead was connected would not be announced again, so they are
    // read now.
    if (socket->bytesAvailable() > 0) onReadyRead(socket);
  }
}

void TfrmAppIDWindow::onReadyRead(QLocalSocket* socket) {
  // Only complete lines are taken; a partial one stays buffered until more data arrives.
  while (socket->canReadLine()) {
    const std::string line = socket->readLine(64).toStdString();
    switch (parlivo::shell::parseRequestLine(line)) {
      case parlivo::shell::kRequestNewMessage: {
        auto m = parlivo::shell::takeHandOverFile(m_tempInfoFile.toStdString());
        emit newMessageRequested(QString::fromStdString(m.MailTo), QString::fromStdString(m.Subject),
                                 QString::fromStdString(m.AttachedFile));
        break;
      }
      case parlivo::shell::kRequestCheckMail:
        emit checkMailRequested();
        break;
      default:
        break;  // not a request: ignored
    }
  }
  // A peer that sends a long line without an end is cut off.
  if (socket->bytesAvailable() > 256) socket->abort();
}

bool handOverToRunningInstance(const QString& profileFolder, const parlivo::shell::StartupRequest& req,
                               const QString& tempInfoFile) {
  const QString name =
      QString::fromStdString(parlivo::shell::instanceSocketName(profileFolder.toStdString()));
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(1000)) return false;
  // Prepared only once a connection stands, so a first start leaves before this step.
  const std::string lines = parlivo::shell::prepareHandOver(req, tempInfoFile.toStdString());
  if (!lines.empty()) {
    socket.write(lines.data(), static_cast<qint64>(lines.size()));
    socket.waitForBytesWritten(2000);
  }
  socket.disconnectFromServer();
  // Closing may already have finished, and waiting on an unconnected socket is not allowed.
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
  // True rests on the connection, even when there was no request to send.
  return true;
}
