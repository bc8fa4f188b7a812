#pragma once
// A one-line label for header values of any length: when the text does not
// fit it is drawn shortened with "…" and the whole text is its tooltip, so
// a long To line never widens the window. text() is always the whole text.
#include <QLabel>

namespace parlivo::ui {

class TElidedLabel : public QLabel {
 public:
  explicit TElidedLabel(QWidget* parent = nullptr);
  // Whether the text is shown shortened at the current width.
  bool isElided() const;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
};

}  // namespace parlivo::ui
