#include "ui/main/print_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>

namespace parlivo::ui {

std::unique_ptr<QTextDocument> printDocument(const std::vector<std::string>& summary, const QFont& font,
                                             const QColor& colour) {
  auto doc = std::make_unique<QTextDocument>();
  doc->setDefaultFont(font);
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  doc->setDefaultTextOption(wrap);
  QTextCharFormat text;
  text.setForeground(colour);
  QTextCursor c(doc.get());
  c.setCharFormat(text);

  size_t headers = 0;
  while (headers < summary.size() && !summary[headers].empty()) ++headers;
  if (headers > 0) {
    QTextTableFormat table;
    table.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    table.setCellPadding(1);
    table.setCellSpacing(0);
    table.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    // A narrow label column: the values start right after "Subject:".
    table.setColumnWidthConstraints(
        {QTextLength(QTextLength::PercentageLength, 14), QTextLength(QTextLength::PercentageLength, 86)});
    QTextTable* t = c.insertTable(static_cast<int>(headers), 2, table);
    QTextCharFormat label = text;
    label.setFontWeight(QFont::Bold);
    for (size_t i = 0; i < headers; ++i) {
      const QString line = QString::fromStdString(summary[i]);
      const qsizetype tab = line.indexOf('\t');
      const QString name = (tab < 0 ? QString() : line.left(tab)).trimmed();
      const QString value = tab < 0 ? line : line.mid(tab + 1);
      t->cellAt(static_cast<int>(i), 0).firstCursorPosition().insertText(name + " ", label);
      t->cellAt(static_cast<int>(i), 1).firstCursorPosition().insertText(value, text);
    }
    c.movePosition(QTextCursor::End);
  }
  // The body, one paragraph per line; the empty line after the headers
  // is the gap below the table.
  size_t i = headers;
  bool blockReady = true;  // the cursor stands in an empty block
  if (headers > 0 && i < summary.size()) {
    ++i;
    c.insertBlock(QTextBlockFormat(), text);
  }
  for (; i < summary.size(); ++i) {
    if (!blockReady) c.insertBlock(QTextBlockFormat(), text);
    blockReady = false;
    c.insertText(QString::fromStdString(summary[i]), text);
  }
  return doc;
}

void printWithMargins(QTextDocument& document, QPrinter& printer, double leftMm, double topMm) {
  const double left = std::max(kMinPrintMarginMm, leftMm);
  const double top = std::max(kMinPrintMarginMm, topMm);
  printer.setPageMargins(QMarginsF(left, top, std::max(kMinPrintMarginMm, leftMm), top),
                         QPageLayout::Millimeter);
  // Laid out at the printable width, so the print is not scaled and
  // lines wrap where the paper ends.
  document.documentLayout()->setPaintDevice(&printer);
  document.setDocumentMargin(0);
  document.setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
  document.print(&printer);
}

}  // namespace parlivo::ui
