// parlivo: the desktop mail client.
#include <QApplication>

#include "ui/shell/gui_startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  GuiStartup startup(app, QCoreApplication::arguments());
  return parlivo::shell::RunStartup(startup);
}
