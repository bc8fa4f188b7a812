/*
 * Guards event delivery: standard exceptions are reported with their own text, anything else
 * thrown under a fixed message.
 */
#include "ui/main/parlivo_application.h"

#include "ui/main/frm_main.h"

bool TParlivoApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    TfrmMain::ApplicationEventsException(e.what());
  } catch (...) {
    TfrmMain::ApplicationEventsException("Unknown exception");
  }
  return true;
}
