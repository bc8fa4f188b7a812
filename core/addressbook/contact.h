#pragma once
// The contact record and its section in a contact file. A contact file is
// an INI file (one per group); each contact is one section named after the
// contact's full name, with the contact keys of core/settings/setting_keys.h
// in a fixed order.
// Notes keep their line breaks as the six characters "#13#10".
//
// Names are the contact's identity inside its file and are compared without
// regard to ASCII case. All functions here run on the calling thread and
// keep no state.
#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

namespace parlivo::addressbook {

// Every text but Notes holds at most this many characters (UTF-8 code
// points); longer text is cut when it is put into the record.
inline constexpr size_t kContactFieldMax = 255;

struct cContact {
  std::string Name;
  std::string NickName;
  std::string Email;
  std::string SecondaryEmail;
  std::string HomePage;
  bool ShowOnContactPane = true;
  std::string HomeAddress;
  std::string HomeStateOrProvince;
  std::string HomeCountry;
  std::string HomePhone;
  std::string HomeFax;
  std::string HomeMobile;
  std::string WorkCompany;
  std::string WorkAddress;
  std::string WorkStateOrProvince;
  std::string WorkPhone;
  std::string WorkFax;
  std::string workPager;
  std::string BirthDate;
  std::string Anniversary;
  std::string ICQNumber;
  int Gender = 0;  // 0 unspecified, 1 male, 2 female
  std::string UseAccount;
  std::string UseSignature;
  std::string Notes;  // any length; line breaks as CR LF

  bool operator==(const cContact&) const = default;
};

// The fresh record: texts empty, ShowOnContactPane true, Gender 0.
void InitContact(cContact& c);

// The first maxChars characters of text, never splitting a UTF-8
// sequence.
std::string cutField(const std::string& text, size_t maxChars = kContactFieldMax);
// Cuts every field but Notes to kContactFieldMax characters.
void cutFields(cContact& c);

// Notes as stored: line breaks (CR LF, and a lone LF or CR as an editor on
// this platform gives them) become "#13#10". Reading turns every "#13#10"
// into CR LF.
std::string encodeNotes(const std::string& notes);
std::string decodeNotes(const std::string& stored);

// Fills c from the section `name` of the contact file: Name, Email and
// HomePage always; every other field only when partial is false (with
// partial set the other fields keep their values). Missing keys read as the
// fresh values; a missing file or section reads as empty.
void LoadContact(const std::string& contactFile, const std::string& name, bool partial, cContact& c);

// Writes the section c.Name with every key, in order, empty ones included.
// Returns false (and leaves the file as it was) when the file cannot be
// written; *error then says why.
bool SaveContact(const std::string& contactFile, const cContact& c, std::string* error = nullptr);

// The section SaveContact writes for c into a file without it, lines ended
// with eol (used to append many contacts at once).
std::string contactSectionText(const cContact& c, const std::string& eol);

// Why a name cannot be a contact's name (empty when it can). The name is
// taken as it is (already cut): empty names and names holding line breaks or
// other control characters would break the section header.
std::string contactNameProblem(const std::string& name);

// A read-only view of a whole contact file, read in one pass with the same
// rules as TIniFile (first section of a name wins, first key of a name wins,
// values kept exactly as written). Used where a whole group is listed, which
// would be quadratic through TIniFile lookups.
class cContactFile {
 public:
  struct Section {
    std::string name;
    std::unordered_map<std::string, std::string> values;  // key folded to lower case
  };

  // A missing file reads as empty. When stop is given and becomes true the
  // reading ends early with the sections read so far (stopped() is then true).
  explicit cContactFile(const std::string& path, const std::atomic<bool>* stop = nullptr);
  bool stopped() const { return m_stopped; }
  // Parses bytes as a contact file.
  static cContactFile fromBytes(const std::string& bytes);

  // Sections in file order, each name once.
  const std::vector<Section>& sections() const { return m_sections; }
  // The value of key (any case) in section s, or def.
  static std::string value(const Section& s, const std::string& key, const std::string& def = "");
  // The record of section s, as LoadContact with partial false reads it.
  static cContact contact(const Section& s);

 private:
  cContactFile() = default;
  void parse(const std::string& bytes, const std::atomic<bool>* stop);
  std::vector<Section> m_sections;
  bool m_stopped = false;
};

// Names compared the way sections are: ASCII letters folded.
bool lessNoCase(const std::string& a, const std::string& b);

}  // namespace parlivo::addressbook
