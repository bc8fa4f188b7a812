#pragma once
// SmallImages: the main window's small image list. The indexes are fixed
// (other windows and the tray use them); the pictures are drawn here.
#include <QIcon>

namespace parlivo::ui {

enum SmallImageIndex {
  kImgRoot = 0,
  kImgInbox = 1,
  kImgUnsent = 2,
  kImgSentItems = 3,
  kImgUnfinished = 4,
  kImgTrash = 5,
  kImgMailbox = 6,
  kImgFolder = 7,
  kImgPaperClip = 12,
  kImgUnread = 14,
  kImgReadPlain = 15,
  kImgActivity = 27,
  kImgTrayIdle = 28,
  kImgTrayBusy = 29,
  kImgTrayNewMail = 30,
  kImgTrayErrors = 31,
  kImgOnline = 32,
  kImgOffline = 33,
  kImgReadHtml = 34,
};

// The picture at an index; an unused index gives an empty icon. Needs a
// QGuiApplication. Pictures are made once and shared.
const QIcon& smallImage(int index);

}  // namespace parlivo::ui
