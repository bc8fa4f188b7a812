#pragma once
// The main window's viewer pane: the header panel (subject, sender,
// recipients), the message viewer and the attachments pane below it. It
// shows a message it is given; reading the message, the commands and the
// popups stay with the window, which places the pane and connects to its
// viewer and attachment list.
#include <QWidget>

class QColor;
class QLabel;
class QListWidget;
class QPalette;
class QSplitter;

namespace parlivo::store {
class cPV3Message;
}

namespace parlivo::ui {

class TMessageViewer;

class TViewerPane : public QWidget {
  Q_OBJECT
 public:
  explicit TViewerPane(QWidget* parent);

  TMessageViewer* viewer() const { return m_viewer; }
  QLabel* lblSubject() const { return m_subject; }
  QLabel* lblFrom() const { return m_from; }
  QLabel* lblTo() const { return m_to; }
  QWidget* headersPanel() const { return m_headers; }
  QWidget* attachmentsPanel() const { return m_attachPanel; }
  QListWidget* attachments() const { return m_attachList; }
  QSplitter* attachSplitter() const { return m_attachSplitter; }

  // Headers, body (the alternative the options prefer, links marked in
  // plain text when "AutoScanForLinks") and attachments of msg.
  void showMessage(const store::cPV3Message& msg);
  // Empty headers and viewer, attachments pane hidden.
  void clear();
  void setAttachmentsVisible(bool visible);
  // The height the attachments pane gets when it appears.
  int attachPaneHeight() const { return m_attachPaneHeight; }
  void setAttachPaneHeight(int height) { m_attachPaneHeight = height; }
  // Notes the attachments pane's height while it shows (for saving).
  void rememberAttachPaneHeight();
  // The viewer back in its place (after the window showed it full screen).
  void takeBackViewer();
  // The header labels' family follows the window's font.
  void setHeaderFontFamily(const QString& family);
  // Header label colours that keep their contrast on palette's window colour.
  void applyHeaderColours(const QPalette& palette);
  static double contrastRatio(const QColor& a, const QColor& b);

 private:
  void showBody(const store::cPV3Message& msg);
  void showAttachments(const store::cPV3Message& msg);

  QWidget* m_headers = nullptr;
  QLabel* m_subject = nullptr;
  QLabel* m_from = nullptr;
  QLabel* m_to = nullptr;
  QSplitter* m_attachSplitter = nullptr;
  TMessageViewer* m_viewer = nullptr;
  QWidget* m_attachPanel = nullptr;
  QListWidget* m_attachList = nullptr;
  int m_attachPaneHeight = 72;
};

}  // namespace parlivo::ui
