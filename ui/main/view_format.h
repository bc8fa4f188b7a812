#pragma once
// How the main window writes dates: days since 30 December 1899 (local
// time) in the user's short date and long time format, the time left out
// when it is exactly midnight.
#include <QDateTime>
#include <QString>
#include <string>

namespace parlivo::ui {

QDateTime dateTimeFromDays(double days);
QString dateTimeText(double days);
std::string dateTimeTextStd(double days);

}  // namespace parlivo::ui
