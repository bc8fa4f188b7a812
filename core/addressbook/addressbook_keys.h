#pragma once
// Sections and keys of the address book, in one place so a typo cannot
// drift. Compared without regard to case; the spelling here is the one written.

namespace parlivo::addressbook::keys {

// PV35_Options.ini
inline constexpr const char* kContactPane = "ContactPane";
inline constexpr const char* kLastSelectedGroup = "LastSelectedGroup";
inline constexpr const char* kAddrWindow = "AddrWindow";
inline constexpr const char* kBrowseContacts = "BrowseContacts";
inline constexpr const char* kLeft = "Left";
inline constexpr const char* kTop = "Top";
inline constexpr const char* kHeight = "Height";
inline constexpr const char* kWidth = "Width";
inline constexpr const char* kLeftPaneWidth = "LeftPaneWidth";
inline constexpr const char* kTopPaneHeight = "TopPaneHeight";
inline constexpr const char* kOptions = "Options";
inline constexpr const char* kDisableAutoComplete = "DisableAutoComplete";

// Keys of a contact section, in the order they are written.
inline constexpr const char* kNickName = "NickName";
inline constexpr const char* kEmail = "Email";
inline constexpr const char* kSecondaryEmail = "SecondaryEmail";
inline constexpr const char* kHomePage = "HomePage";
inline constexpr const char* kShowOnContactPane = "ShowOnContactPane";
inline constexpr const char* kHomeAddress = "HomeAddress";
inline constexpr const char* kHomeStateOrProvince = "HomeStateOrProvince";
inline constexpr const char* kHomeCountry = "HomeCountry";
inline constexpr const char* kHomePhone = "HomePhone";
inline constexpr const char* kHomeFax = "HomeFax";
inline constexpr const char* kHomeMobile = "HomeMobile";
inline constexpr const char* kWorkCompany = "WorkCompany";
inline constexpr const char* kWorkAddress = "WorkAddress";
inline constexpr const char* kWorkStateOrProvince = "WorkStateOrProvince";
inline constexpr const char* kWorkPhone = "WorkPhone";
inline constexpr const char* kWorkFax = "WorkFax";
inline constexpr const char* kWorkPager = "workPager";
inline constexpr const char* kBirthDate = "BirthDate";
inline constexpr const char* kAnniversary = "Anniversary";
inline constexpr const char* kICQNumber = "ICQNumber";
inline constexpr const char* kGender = "Gender";
inline constexpr const char* kUseAccount = "UseAccount";
inline constexpr const char* kUseSignature = "UseSignature";
inline constexpr const char* kNotes = "Notes";

// The built-in group and the extension of the other group files.
inline constexpr const char* kContactsGroup = "Contacts";
inline constexpr const char* kGroupFileExt = ".mcg";

}  // namespace parlivo::addressbook::keys
