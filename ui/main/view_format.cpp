/*
 * Turns a day count into a date and time and that into text; a count that is not finite or out of
 * range ends as an empty string.
 */
#include "ui/main/view_format.h"

#include <QLocale>
#include <cmath>

namespace parlivo::ui {

namespace {

// The locale's long time format without the time-zone part, which a
// stored local time does not have.
const QString& longTimeFormat() {
  // Built on first use and then kept, so a later change of the default locale does not reach it.
  static const QString fmt = [] {
    QString f = QLocale().timeFormat(QLocale::LongFormat);
    f.remove('t');
    return f.trimmed();
  }();
  return fmt;
}

}  // namespace

QDateTime dateTimeFromDays(double days) {
  if (!std::isfinite(days) || days < -657434.0 || days > 2958465.0) return {};
  const double whole = std::floor(days);
  // 2.75 gives 2 whole days and 64,800,000 ms: 1 January 1900, 18:00.
  const qint64 ms = std::llround((days - whole) * 86400000.0);
  const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
  return QDateTime(date, QTime(0, 0)).addMSecs(ms);
}

QString dateTimeText(double days) {
  const QDateTime dt = dateTimeFromDays(days);
  if (!dt.isValid()) return {};
  const QLocale loc;
  QString text = loc.toString(dt.date(), QLocale::ShortFormat);
  if (dt.time() != QTime(0, 0)) text += " " + loc.toString(dt.time(), longTimeFormat());
  return text;
}

std::string dateTimeTextStd(double days) { return dateTimeText(days).toStdString(); }

}  // namespace parlivo::ui
