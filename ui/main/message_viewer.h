#pragma once
// HTMLViewer: shows one message body as HTML or as plain text. It never
// navigates and never fetches anything: every resource a document asks for
// (images, style sheets, frames, remote or local) is refused, and QTextBrowser
// runs no scripts, so showing a message cannot make the program contact a
// server or read a file. Link clicks are reported through linkClicked and
// left to the caller.
#include <QTextBrowser>
#include <string>
#include <vector>

namespace parlivo::ui {

class TMessageViewer : public QTextBrowser {
  Q_OBJECT
 public:
  explicit TMessageViewer(QWidget* parent = nullptr);

  // The lines joined by line ends and shown as HTML / as plain text.
  void loadHtml(const std::vector<std::string>& lines);
  void loadPlainText(const std::vector<std::string>& lines);
  void Clear();
  bool isHtml() const { return m_html; }
  // How many resources documents asked for since creation (all refused).
  int refusedResources() const;

  QVariant loadResource(int type, const QUrl& name) override;

 signals:
  void linkClicked(const QUrl& url);

 protected:
  void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;

 private:
  class BlockingDocument;
  BlockingDocument* m_doc;
  bool m_html = false;
};

}  // namespace parlivo::ui
