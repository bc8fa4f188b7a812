/*
 * Turns key releases in the attached edits into delayed address completion. eventFilter maps the
 * key to a virtual-key number, asks keyTriggersCompletion whether it counts and starts the timer.
 * timerFired then finds the focused edit, calls completeAddress with the loader's list and writes
 * the result back.
 */
#include "ui/addressbook/address_completer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::addressbook::ui {

AddressCompleter::AddressCompleter(QObject* parent)
    : QObject(parent),
      m_loader(std::make_unique<cAutoCompleteListLoader>(cAutoCompleteListLoader::currentGroupFiles())) {
  m_timer.setInterval(250);
  m_timer.setSingleShot(false);
  connect(&m_timer, &QTimer::timeout, this, [this] { timerFired(); });
  m_enabled = !settings::TIniFile(shell::paths().OptionsFile)
                   .readBool(keys::kOptions, keys::kDisableAutoComplete, false);
}

AddressCompleter::~AddressCompleter() = default;

void AddressCompleter::attach(QLineEdit* edit) {
  m_edits.push_back(edit);
  edit->installEventFilter(this);
  // Drops the pointer when the edit is destroyed; the completer watches the edits but does not own
  // them.
  connect(edit, &QObject::destroyed, this, [this, edit] { std::erase(m_edits, edit); });
}

int AddressCompleter::virtualKeyOf(int key) {
  switch (key) {
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Clear:
      return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
      return 18;
    case Qt::Key_CapsLock:
      return 20;
    case Qt::Key_Home:
      return 36;
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Down:
      return 40;
    case Qt::Key_Delete:
      return 46;
    default:
      if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;  // same numbers as the letter keys
      // Lands in 0xE000 to 0xEFFF, clear of the numbers above: Qt::Key_1 (0x31) gives 0xE031.
      return 0xE000 + (key & 0xFFF);                         // no key of the rule
  }
}

bool AddressCompleter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Stopped for any released key, so one that does not count cancels a pending completion.
    m_timer.stop();
    if (m_enabled && !key->isAutoRepeat() && keyTriggersCompletion(virtualKeyOf(key->key()))) m_timer.start();
  }
  return QObject::eventFilter(watched, event);
}

void AddressCompleter::timerFired() {
  // The timer repeats, so it is stopped first to get one attempt per key release. If the list is
  // not ready yet, that attempt is dropped.
  m_timer.stop();
  auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  if (!edit || std::find(m_edits.begin(), m_edits.end(), edit) == m_edits.end()) return;
  if (!m_loader->Ready()) return;
  cCompletion c = completeAddress(edit->text().toStdString(), m_loader->List());
  if (!c.matched) return;
  QString text = QString::fromStdString(c.text);
  // caretBytes counts UTF-8 bytes while the edit counts UTF-16 units (é is two bytes but one
  // unit), so the prefix is converted and measured.
  int caret = static_cast<int>(QString::fromStdString(c.text.substr(0, c.caretBytes)).size());
  edit->setText(text);
  // Caret after head + typed part, the rest of the entry selected.
  edit->setSelection(static_cast<int>(text.size()), caret - static_cast<int>(text.size()));
}

}  // namespace parlivo::addressbook::ui
