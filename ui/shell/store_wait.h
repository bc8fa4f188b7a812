#pragma once
// A step of a mail session (or any timer that may add to a mailbox) that
// falls due while a mailbox is being written, inside the pump of a commit
// that waits for the disk, would meet the mailbox's refusal of changes.
// Such a step runs a little later instead, once no mailbox is busy.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "core/store/data_main.h"
#include "ui/shell/app_context.h"

namespace parlivo::ui {

inline constexpr int kMailboxBusyRetryMs = 50;

// Runs `fn` now, or (bound to `owner`) once no mailbox of the data module
// is being written.
inline void runWhenMailboxesIdle(QObject* owner, std::function<void()> fn) {
  store::TDataMain* data = appDataModule();
  if (!data || !data->anyMailboxBusy()) {
    fn();
    return;
  }
  QTimer::singleShot(kMailboxBusyRetryMs, owner,
                     [owner, fn = std::move(fn)]() mutable { runWhenMailboxesIdle(owner, std::move(fn)); });
}

}  // namespace parlivo::ui
