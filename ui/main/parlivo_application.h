#pragma once
// The program's QApplication: an exception that escapes an event handler
// (which Qt cannot carry through its event loop) is caught at delivery and
// reported through TfrmMain::ApplicationEventsException; the event counts
// as handled and the program goes on.
#include <QApplication>

class TParlivoApplication : public QApplication {
 public:
  TParlivoApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};
