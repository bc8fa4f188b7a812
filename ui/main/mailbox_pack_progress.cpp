/*
 * Turns progress reports into a dialog that the first unfinished report creates and the finishing
 * one deletes. The guarded pointer turns null when the dialog goes, even if its parent deletes it,
 * so deleting again does no harm.
 */
#include "ui/main/mailbox_pack_progress.h"

#include <filesystem>

#include "core/settings/text_utils.h"

namespace parlivo::ui {

namespace {
constexpr int kSteps = 1000;
}

MailboxPackProgress::~MailboxPackProgress() { delete m_dialog.data(); }

void MailboxPackProgress::report(const std::string& path, int64_t done, int64_t total) {
  if (total <= 0 || done >= total) {
    delete m_dialog.data();
    return;
  }
  if (!m_dialog) {
    const QString name =
        QString::fromStdString(settings::FileNameWithoutExt(std::filesystem::path(path).filename().string()));
    m_dialog = new QProgressDialog(QStringLiteral("Packing the mailbox '%1'...").arg(name), QString(), 0,
                                   kSteps, m_parent);
    m_dialog->setObjectName(QStringLiteral("dlgPackProgress"));
    m_dialog->setWindowTitle(QStringLiteral("Packing mailbox"));
    m_dialog->setMinimumDuration(0);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_shownValue = 0;
    m_dialog->show();
  }
  // Multiplying first keeps the fraction: 3 of 8 gives 375, where dividing first would give 0.
  const int value = static_cast<int>(done * kSteps / total);
  m_dialog->setValue(value);
  if (value > m_shownValue) m_shownValue = value;
}

}  // namespace parlivo::ui
