#pragma once
// The address book's fixed names that are not settings keys (those are in
// core/settings/setting_keys.h).

namespace parlivo::addressbook {

// The built-in group and the extension of the other group files.
inline constexpr const char* kContactsGroup = "Contacts";
inline constexpr const char* kGroupFileExt = ".mcg";

}  // namespace parlivo::addressbook
