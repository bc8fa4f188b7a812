/*
 * Builds the header panel, viewer and attachment list, and fills them from one message at a time.
 * showMessage sets the header texts, then the body, then shows or hides the attachments pane and
 * lists the files. The splitter holds the viewer at index 0 and the attachments panel at index 1,
 * and the code that reads or sets pane heights relies on that order. Header colours are chosen
 * apart from the messages, whenever applyHeaderColours is given a palette.
 */
#include "ui/main/viewer_pane.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/settings/ini_file.h"
#include "core/settings/options_catalogue.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"
#include "core/shell/locations.h"
#include "core/store/pv3_message.h"
#include "core/view/message_body.h"
#include "core/view/message_text.h"
#include "core/view/plain_links.h"
#include "ui/base/elided_label.h"
#include "ui/main/frm_main_parts.h"
#include "ui/main/message_viewer.h"

namespace parlivo::ui {

namespace keys = parlivo::settings::keys;

namespace {

// The header colour a label was given, and the least contrast it must keep.
constexpr const char* kHeaderColour = "headerColour";
constexpr double kMinContrast = 4.5;

// WCAG relative luminance.
double luminance(const QColor& c) {
  // Undoes the sRGB gamma of one channel (0 to 1), so the weighted sum runs from 0 for black to 1
  // for white.
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

TViewerPane::TViewerPane(QWidget* parent) : QWidget(parent) {
  auto* va = new QVBoxLayout(this);
  va->setContentsMargins(0, 0, 0, 0);
  va->setSpacing(0);
  m_headers = new QWidget(this);
  m_headers->setObjectName("MessageHeadersPanel");
  m_headers->setAutoFillBackground(true);
  auto* hp = new QVBoxLayout(m_headers);
  hp->setContentsMargins(6, 3, 6, 3);
  hp->setSpacing(1);
  auto caption = [this](const char* text) {
    auto* l = new QLabel(text, m_headers);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return l;
  };
  auto valueLabel = [this](const char* name, const QColor& color) {
    auto* l = new TElidedLabel(m_headers);
    l->setObjectName(name);
    // Kept as a property so that applyHeaderColours starts from the original colour each time, not
    // from a substitute it set earlier under another palette.
    l->setProperty(kHeaderColour, color);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
  };
  m_subject = valueLabel("lnlPnlHeaders_Subject", QColor(0, 0, 128));
  m_from = valueLabel("lnlPnlHeaders_From", QColor(128, 0, 128));
  m_to = valueLabel("lnlPnlHeaders_To", QColor(0, 0, 255));
  // The From value takes the width of its text while there is room, and
  // is shortened before the To value when there is not.
  QLabel* toCaption = caption("To:");
  toCaption->setObjectName("lblPnlHeaders_ToCaption");
  auto* line1 = new QHBoxLayout;
  line1->setSpacing(6);
  QLabel* subjectCaption = caption("Subject:");
  QLabel* fromCaption = caption("From:");
  // Both captions get the wider one's width, so the subject and the sender start at the same x
  // position.
  const int captionWidth = std::max(subjectCaption->sizeHint().width(), fromCaption->sizeHint().width());
  subjectCaption->setFixedWidth(captionWidth);
  fromCaption->setFixedWidth(captionWidth);
  line1->addWidget(subjectCaption);
  line1->addWidget(m_subject, 1);
  auto* line2 = new QHBoxLayout;
  line2->setSpacing(0);
  line2->addWidget(fromCaption);
  line2->addSpacing(6);
  line2->addWidget(m_from);
  // A clear gap, so the sender never reads as running into "To:".
  line2->addSpacing(3 * m_from->fontMetrics().horizontalAdvance(' ') + 6);
  line2->addWidget(toCaption);
  line2->addSpacing(4);
  line2->addWidget(m_to, 1);
  hp->addLayout(line1);
  hp->addLayout(line2);
  va->addWidget(m_headers);
  m_attachSplitter = new QSplitter(Qt::Vertical, this);
  m_attachSplitter->setObjectName("AttachmentPaneSplitter");
  m_viewer = new TMessageViewer(m_attachSplitter);
  m_viewer->setContextMenuPolicy(Qt::CustomContextMenu);
  m_attachPanel = new QWidget(m_attachSplitter);
  m_attachPanel->setObjectName("AttachmentsPanel");
  auto* ap = new QVBoxLayout(m_attachPanel);
  ap->setContentsMargins(0, 0, 0, 0);
  m_attachList = new QListWidget(m_attachPanel);
  m_attachList->setObjectName("lstAttachments");
  m_attachList->setContextMenuPolicy(Qt::CustomContextMenu);
  ap->addWidget(m_attachList);
  m_attachSplitter->setSizes({300, 72});
  m_attachPanel->hide();
  va->addWidget(m_attachSplitter, 1);
}

void TViewerPane::showMessage(const store::cPV3Message& msg) {
  m_subject->setText(QString::fromStdString(msg.Subject));
  m_from->setText(QString::fromStdString(settings::SenderName(view::shownAddressText(msg.From))));
  m_to->setText(QString::fromStdString(view::shownAddressText(msg.To)));
  // Lays the panel out at once for the new texts instead of waiting for the next layout event.
  m_headers->layout()->activate();
  showBody(msg);
  // Passing false also empties the list, so no files of the previous message stay behind; passing
  // true leaves the filling to showAttachments.
  setAttachmentsVisible(msg.HasAttachments);
  if (msg.HasAttachments) showAttachments(msg);
}

void TViewerPane::showBody(const store::cPV3Message& msg) {
  // One alternative of a multipart/alternative message, not all in turn.
  const view::ShownBody shown = view::shownBodyOf(msg, mainwnd::preferHtml());
  if (shown.html) {
    m_viewer->loadHtml(shown.lines);
  } else if (settings::TIniFile(shell::paths().OptionsFile)
                 .readBool(keys::kOptions, keys::kAutoScanForLinks, true)) {
    // Plain text with links goes through the HTML path, so the viewer's isHtml() is true for it as
    // well. Only with the option off is the text loaded as plain.
    m_viewer->loadHtml(view::plainTextToLinkedHtml(shown.lines));
  } else {
    m_viewer->loadPlainText(shown.lines);
  }
}

void TViewerPane::showAttachments(const store::cPV3Message& msg) {
  m_attachList->clear();
  QFileIconProvider icons;
  for (const std::string& path : msg.Attachments) {
    const QString p = QString::fromStdString(path);
    auto* item = new QListWidgetItem(icons.icon(QFileInfo(p)), p, m_attachList);
    // The path is the item's visible text and is also kept under UserRole, where code can read it
    // without relying on what is displayed.
    item->setData(Qt::UserRole, p);
  }
}

void TViewerPane::clear() {
  m_subject->clear();
  m_from->clear();
  m_to->clear();
  m_viewer->Clear();
  setAttachmentsVisible(false);
}

void TViewerPane::setAttachmentsVisible(bool visible) {
  // Asked relative to the splitter, so the answer is right even while the window itself is hidden.
  // It has to be read before setVisible changes it.
  const bool was = m_attachPanel->isVisibleTo(m_attachSplitter);
  m_attachPanel->setVisible(visible);
  if (!visible) {
    m_attachList->clear();
    return;
  }
  // A pane shown again in a splitter may come back with no height at all.
  QList<int> sizes = m_attachSplitter->sizes();
  // A pane that was already showing with at least 20 pixels keeps the height the user gave it.
  // Otherwise it gets the remembered height, but at most half of the total: sizes of 400 and 0
  // become 328 and 72, while a total of 100 is split 50 and 50.
  if (!was || sizes.value(1) < 20) {
    const int total = sizes.value(0) + sizes.value(1);
    const int pane = std::min(m_attachPaneHeight, std::max(20, total / 2));
    m_attachSplitter->setSizes({std::max(0, total - pane), pane});
  }
}

void TViewerPane::rememberAttachPaneHeight() {
  // A hidden or collapsed pane is passed over, so the last useful height survives until the pane
  // appears again.
  if (m_attachPanel->isVisibleTo(m_attachSplitter) && m_attachSplitter->sizes().value(1) > 0)
    m_attachPaneHeight = m_attachSplitter->sizes().value(1);
}

// Inserting at 0 makes the viewer a child of the splitter again and puts it above the attachments
// panel.
void TViewerPane::takeBackViewer() { m_attachSplitter->insertWidget(0, m_viewer); }

void TViewerPane::setHeaderFontFamily(const QString& family) {
  for (QLabel* l : {m_subject, m_from, m_to}) {
    // Copies each label's own font, so size and weight stay and only the family changes.
    QFont f = l->font();
    f.setFamily(family);
    l->setFont(f);
  }
}

double TViewerPane::contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  // Runs from 1 for equal colours to 21 for black on white, whichever argument comes first. The
  // 0.05 also keeps the divisor above zero for black.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void TViewerPane::applyHeaderColours(const QPalette& pal) {
  // The classic colours (navy subject, purple sender, blue recipients)
  // where they read well on the panel; under a palette where they would
  // not (a dark scheme), the palette's link colour, or its text colour.
  const QColor back = pal.color(QPalette::Active, QPalette::Window);
  for (QLabel* l : {m_subject, m_from, m_to}) {
    QColor c = l->property(kHeaderColour).value<QColor>();
    // Blue on white has a ratio of about 8.6 and stays. On black it drops to about 2.4, so the
    // link colour is tried, and the text colour if that falls short too. The text colour is taken
    // without a further check.
    if (contrastRatio(c, back) < kMinContrast) c = pal.color(QPalette::Active, QPalette::Link);
    if (contrastRatio(c, back) < kMinContrast) c = pal.color(QPalette::Active, QPalette::WindowText);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
  }
}

}  // namespace parlivo::ui
