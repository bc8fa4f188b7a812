/*
 * Gives the section and key texts of the settings file one shared definition each, so that code
 * reading a value and code writing it can use the same spelling. The constants are grouped in
 * blocks, and there is no logic or state here. Changing a text means that values stored under the
 * former one are no longer found. The defaults noted beside some keys are comments only and have
 * no effect in code.
 */
#pragma once
// Settings sections and keys of the main window, its viewer and the search
// window (PV35_Options.ini). Compared without regard to case.

namespace parlivo::view::keys {

inline constexpr const char* kOptions = "Options";
inline constexpr const char* kDoNotShowSysTrayIcon = "DoNotShowSysTrayIcon";
inline constexpr const char* kShowFullFrom = "ShowFullFrom";
inline constexpr const char* kMarkMsgRead = "MarkMsgRead";
// The unit here is seconds, while the mail interval below is in minutes.
inline constexpr const char* kMarkMsgReadTimeout = "MarkMsgReadTimeout";  // seconds, default 3
inline constexpr const char* kVerifyMail = "VerifyMail";
inline constexpr const char* kVerifyMailInterval = "VerifyMailInterval";  // minutes, default 5
inline constexpr const char* kEmptyTrashOnQuit = "EmptyTrashOnQuit";
inline constexpr const char* kAutoScanForLinks = "AutoScanForLinks";

inline constexpr const char* kMainWndVisibility = "MainWndVisibility";
// This has the same text as kContactPane further down; the two need different names because they
// share one namespace.
inline constexpr const char* kVisContactPane = "ContactPane";
inline constexpr const char* kVisMessageHeaders = "MessageHeaders";
inline constexpr const char* kVisStatusBar = "StatusBar";

inline constexpr const char* kPositions = "Positions";
// Such general key texts identify a value only together with the section they are read from.
inline constexpr const char* kLeft = "Left";
inline constexpr const char* kTop = "Top";
inline constexpr const char* kHeight = "Height";
inline constexpr const char* kWidth = "Width";
inline constexpr const char* kContactPanePanelHeight = "ContactPanePanelHeight";
inline constexpr const char* kLeftPaneWidth = "LeftPaneWidth";
inline constexpr const char* kMessageListHeight = "MessageListHeight";
inline constexpr const char* kAttachPane = "AttachPane";

inline constexpr const char* kOffline = "Offline";
inline constexpr const char* kWorkOfflineValue = "WorkOfflineValue";

inline constexpr const char* kContactPane = "ContactPane";
inline constexpr const char* kLastSelectedGroup = "LastSelectedGroup";

inline constexpr const char* kMessageListLayout = "MainWnd.MessageList";
inline constexpr const char* kMainWindowFont = "MainWindowFont";
inline constexpr const char* kMsgPreviewFont = "MsgPreviewFont";

inline constexpr const char* kPrinting = "Printing";
inline constexpr const char* kUseCustomFont = "UseCustomFont";
inline constexpr const char* kPrintingFont = "PrintingFont";
inline constexpr const char* kLeftMargin = "LeftMargin";  // printer pixels, default 6
inline constexpr const char* kTopMargin = "TopMargin";    // default 4

inline constexpr const char* kMsgPropsWindow = "MsgPropsWindow";
inline constexpr const char* kFindWnd = "FindWnd";

}  // namespace parlivo::view::keys
