#pragma once
// A plain message laid out for paper: the header lines ("Label:\tvalue"
// before the first empty line of the summary) as a two-column table, so
// every value starts right after the widest label and wraps in its
// column; then the body, wrapped at the page width (long words broken
// too) instead of cut at the edge.
#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <memory>
#include <string>
#include <vector>

class QTextDocument;
class QPrinter;

namespace parlivo::ui {

// The least margin on paper, in millimetres.
inline constexpr double kMinPrintMarginMm = 15.0;

std::unique_ptr<QTextDocument> printDocument(const std::vector<std::string>& summary, const QFont& font,
                                             const QColor& colour);
// Prints document on printer with margins of at least kMinPrintMarginMm
// (leftMm/topMm from Options when larger), paginated at the page width.
void printWithMargins(QTextDocument& document, QPrinter& printer, double leftMm, double topMm);

}  // namespace parlivo::ui
