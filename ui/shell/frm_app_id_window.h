#pragma once
// The running instance's identification: a user-only local socket that a
// second start connects to with its requests (3017 new message, 3022 check
// mail). Lives from start-up step 9 to the end of the program.
#include <QObject>
#include <memory>

#include "core/shell/handover.h"

class QLocalServer;
class QLocalSocket;

class TfrmAppIDWindow : public QObject {
  Q_OBJECT
 public:
  // Listens on the socket of this user and profile. A stale socket left by
  // a crashed instance is removed first.
  explicit TfrmAppIDWindow(const QString& profileFolder, QObject* parent = nullptr);
  ~TfrmAppIDWindow() override;
  bool isListening() const;

 signals:
  // 3017: the hand-over file has been read and deleted.
  void newMessageRequested(const QString& mailTo, const QString& subject, const QString& attachedFile);
  // 3022.
  void checkMailRequested();

 private:
  void onNewConnection();
  void onReadyRead(QLocalSocket* socket);

  QLocalServer* m_server;
  QString m_tempInfoFile;
};

// The hand-over step of a second start: true when another instance of this
// profile runs (the requests have then been passed to it).
bool handOverToRunningInstance(const QString& profileFolder, const parlivo::shell::StartupRequest& req,
                               const QString& tempInfoFile);
