// parlivo: the desktop mail client.
#include "app/gui_startup.h"
#include "ui/main/parlivo_application.h"

int main(int argc, char** argv) {
  // Reports exceptions that escape any event handler instead of ending the program.
  TParlivoApplication app(argc, argv);
  GuiStartup startup(app, QCoreApplication::arguments());
  return parlivo::shell::runStartup(startup);
}
