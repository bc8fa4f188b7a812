#pragma once
// The converters between core's UTF-8 std::string and Qt's QString, for
// every window: q() into Qt, s() back. Both copy; neither fails (bytes that
// are not UTF-8 become U+FFFD in q()).
#include <QString>
#include <string>

namespace parlivo {

inline QString q(const std::string& text) { return QString::fromStdString(text); }
inline std::string s(const QString& text) { return text.toStdString(); }

}  // namespace parlivo
