#pragma once
// Address completion on the address lines of one window (To, CC, BCC):
// one loader (started when the completer is made, on its own thread) and
// one 250 ms timer shared by all attached edits. A key release that counts
// restarts the timer; when it fires, the focused attached edit's last
// address is completed with the rest of the suggestion selected.
//
// Destroying the completer stops the loader and waits for its thread, which
// ends within a few hundred lines of reading.
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

#include "core/addressbook/auto_complete.h"

class QLineEdit;

namespace parlivo::addressbook::ui {

class AddressCompleter : public QObject {
  Q_OBJECT
 public:
  // Starts the loader over the current group list. The enabled state comes
  // from "Options"/"DisableAutoComplete" (inverted).
  explicit AddressCompleter(QObject* parent = nullptr);
  ~AddressCompleter() override;

  void attach(QLineEdit* edit);
  // "Auto-Complete addresses".
  void setEnabled(bool on) { m_enabled = on; }
  bool isEnabled() const { return m_enabled; }
  bool ready() const { return m_loader->Ready(); }
  QTimer* timer() { return &m_timer; }
  const cAutoCompleteListLoader& loader() const { return *m_loader; }

  // The Windows virtual-key number of a Qt key, for the key rule.
  static int virtualKeyOf(int qtKey);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void timerFired();

  std::unique_ptr<cAutoCompleteListLoader> m_loader;
  std::vector<QLineEdit*> m_edits;
  QTimer m_timer;
  bool m_enabled = true;
};

}  // namespace parlivo::addressbook::ui
