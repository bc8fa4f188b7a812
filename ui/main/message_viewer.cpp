#include "ui/main/message_viewer.h"

namespace parlivo::ui {

namespace {

QString joinLines(const std::vector<std::string>& lines) {
  QString text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += QString::fromStdString(lines[i]);
  }
  return text;
}

}  // namespace

// The document itself answers every resource request with nothing. Doing it
// here, not only in the browser, also covers the fallbacks of QTextDocument
// (data: URLs, local files) that would otherwise read files.
class TMessageViewer::BlockingDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;
  int refused = 0;

 protected:
  QVariant loadResource(int, const QUrl&) override {
    ++refused;
    return {};
  }
};

TMessageViewer::TMessageViewer(QWidget* parent) : QTextBrowser(parent) {
  setObjectName("HTMLViewer");
  m_doc = new BlockingDocument(this);
  setDocument(m_doc);
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setFrameShape(QFrame::NoFrame);
  setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
  document()->setDefaultFont(QFont("Times New Roman"));
  connect(this, &QTextBrowser::anchorClicked, this, &TMessageViewer::linkClicked);
}

void TMessageViewer::loadHtml(const std::vector<std::string>& lines) {
  m_html = true;
  setHtml(joinLines(lines));
}

void TMessageViewer::loadPlainText(const std::vector<std::string>& lines) {
  m_html = false;
  setPlainText(joinLines(lines));
}

void TMessageViewer::Clear() {
  m_html = false;
  clear();
}

int TMessageViewer::refusedResources() const { return m_doc->refused; }

QVariant TMessageViewer::loadResource(int, const QUrl&) {
  ++m_doc->refused;
  return {};
}

void TMessageViewer::doSetSource(const QUrl&, QTextDocument::ResourceType) {
  // Never navigate: a message decides nothing about what is loaded.
}

}  // namespace parlivo::ui
