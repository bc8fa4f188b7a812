#pragma once
// Settings keys the main window's commands read ("Options" and "Accounts"
// sections of PV35_Options.ini).
namespace parlivo::ui::keys {
inline constexpr const char* kOptions = "Options";
inline constexpr const char* kTrashPrompt = "TrashPrompt";  // default true
inline constexpr const char* kMinToTray = "MinToTray";      // default false
inline constexpr const char* kAccounts = "Accounts";
inline constexpr const char* kDefaultAccount = "DefaultAccount";
}  // namespace parlivo::ui::keys
