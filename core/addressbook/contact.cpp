/*
 * Converts contacts to and from INI sections, one section per contact with the full name as its
 * header. There are two ways to read: LoadContact looks up one contact through TIniFile, while
 * cContactFile parses a whole file once and answers from memory; both hand a lookup function to
 * fillContact. SaveContact and contactSectionText write the same keys in the same order, driven by
 * the same field tables. Text fields are cut to the maximum length both on reading and before
 * writing, and Notes goes through encodeNotes and decodeNotes instead.
 */
#include "core/addressbook/contact.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"
#include "core/util/file_io.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::addressbook {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string trimBlanks(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// The text fields with their keys, in the order they are written; the two
// non-text fields sit between them at fixed places (see SaveContact).
struct TextField {
  const char* key;
  // A pointer to member, so one loop can read or set the field of whichever contact it is given,
  // as c.*f.field.
  std::string cContact::*field;
};

// The three tables drive loading, cutting, saving and the text form alike. A text field added to
// one of them takes part in all four, and its place in the table is its place in the file.
const TextField kBeforeShow[] = {
    {keys::kNickName, &cContact::NickName},
    {keys::kEmail, &cContact::Email},
    {keys::kSecondaryEmail, &cContact::SecondaryEmail},
    {keys::kHomePage, &cContact::HomePage},
};
const TextField kAfterShow[] = {
    {keys::kHomeAddress, &cContact::HomeAddress},
    {keys::kHomeStateOrProvince, &cContact::HomeStateOrProvince},
    {keys::kHomeCountry, &cContact::HomeCountry},
    {keys::kHomePhone, &cContact::HomePhone},
    {keys::kHomeFax, &cContact::HomeFax},
    {keys::kHomeMobile, &cContact::HomeMobile},
    {keys::kWorkCompany, &cContact::WorkCompany},
    {keys::kWorkAddress, &cContact::WorkAddress},
    {keys::kWorkStateOrProvince, &cContact::WorkStateOrProvince},
    {keys::kWorkPhone, &cContact::WorkPhone},
    {keys::kWorkFax, &cContact::WorkFax},
    {keys::kWorkPager, &cContact::workPager},
    {keys::kBirthDate, &cContact::BirthDate},
    {keys::kAnniversary, &cContact::Anniversary},
    {keys::kICQNumber, &cContact::ICQNumber},
};
const TextField kAfterGender[] = {
    {keys::kUseAccount, &cContact::UseAccount},
    {keys::kUseSignature, &cContact::UseSignature},
};

// Reads the record from any key lookup; used by LoadContact and cContactFile
// so that both read a section the same way.
template <typename Lookup>
void fillContact(cContact& c, bool partial, Lookup&& get) {
  // A partial read fills these two fields and leaves the others as the caller passed them in. In a
  // full read the table loop sets both again to the same values.
  c.Email = cutField(get(keys::kEmail, ""));
  c.HomePage = cutField(get(keys::kHomePage, ""));
  if (partial) return;
  for (const auto& f : kBeforeShow) c.*f.field = cutField(get(f.key, ""));
  for (const auto& f : kAfterShow) c.*f.field = cutField(get(f.key, ""));
  for (const auto& f : kAfterGender) c.*f.field = cutField(get(f.key, ""));
  // A missing key means the contact is shown: 1 is both the default of the lookup and the fallback
  // of the conversion. Any number other than 0 counts as true.
  c.ShowOnContactPane = settings::StrToIntOr(trimBlanks(get(keys::kShowOnContactPane, "1")), 1) != 0;
  long long g = settings::StrToIntOr(trimBlanks(get(keys::kGender, "0")), 0);
  // The range is tested on the wide type before narrowing, so 3000000000 becomes 0 and not some
  // wrapped number.
  c.Gender = (g < INT32_MIN || g > INT32_MAX) ? 0 : static_cast<int>(g);
  // Notes is the one text that is not cut, here or in cutFields.
  c.Notes = decodeNotes(get(keys::kNotes, ""));
}

}  // namespace

void InitContact(cContact& c) { c = cContact{}; }

// Counts UTF-8 characters, not bytes, and cuts only between them. With maxChars 3, "Grüße" gives
// "Grü", which is 4 bytes. A text of exactly maxChars characters comes back whole, because the
// limit is tested only while bytes remain.
std::string cutField(const std::string& text, size_t maxChars) {
  size_t chars = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (chars == maxChars) return text.substr(0, i);
    // Skip the continuation bytes of this character.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return text;
}

void cutFields(cContact& c) {
  c.Name = cutField(c.Name);
  for (const auto& f : kBeforeShow) c.*f.field = cutField(c.*f.field);
  for (const auto& f : kAfterShow) c.*f.field = cutField(c.*f.field);
  for (const auto& f : kAfterGender) c.*f.field = cutField(c.*f.field);
}

// An INI value has to stay on one line, so CRLF, a lone CR and a lone LF each become one #13#10
// mark: "a\r\nb\nc" is stored as "a#13#10b#13#10c".
std::string encodeNotes(const std::string& notes) {
  std::string out;
  out.reserve(notes.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    char ch = notes[i];
    if (ch == '\r') {
      // Skips the LF of a CRLF pair, which would otherwise count as a second line break.
      if (i + 1 < notes.size() && notes[i + 1] == '\n') ++i;
      out += "#13#10";
    } else if (ch == '\n') {
      out += "#13#10";
    } else {
      out += ch;
    }
  }
  return out;
}

// Line breaks come back as CRLF, whichever form they had before they were stored.
std::string decodeNotes(const std::string& stored) { return settings::ReplaceAll(stored, "#13#10", "\r\n"); }

// The section is looked up under the name as given, while c.Name gets the cut form. Keys that are
// not found take the defaults that fillContact passes.
void LoadContact(const std::string& contactFile, const std::string& name, bool partial, cContact& c) {
  settings::TIniFile ini(contactFile);
  c.Name = cutField(name);
  fillContact(c, partial, [&](const char* key, const char* def) { return ini.readString(name, key, def); });
}

bool SaveContact(const std::string& contactFile, const cContact& in, std::string* error) {
  // Works on a copy, so the caller's contact keeps its full texts. The name is cut before it is
  // checked, because the cut name becomes the section header.
  cContact c = in;
  cutFields(c);
  // A line break in the name would split the section header and break the file.
  std::string problem = contactNameProblem(c.Name);
  if (!problem.empty()) {
    if (error) *error = problem;
    return false;
  }
  settings::TIniFile ini(contactFile);
  for (const auto& f : kBeforeShow) ini.writeString(c.Name, f.key, c.*f.field);
  ini.writeBool(c.Name, keys::kShowOnContactPane, c.ShowOnContactPane);
  for (const auto& f : kAfterShow) ini.writeString(c.Name, f.key, c.*f.field);
  ini.writeInteger(c.Name, keys::kGender, c.Gender);
  for (const auto& f : kAfterGender) ini.writeString(c.Name, f.key, c.*f.field);
  ini.writeString(c.Name, keys::kNotes, encodeNotes(c.Notes));
  // With no pending change there is nothing to write, and that counts as success.
  if (!ini.modified()) return true;
  if (ini.updateFile()) return true;
  // Fetched before reload, so that the message belongs to the failed update.
  if (error) *error = ini.lastError();
  ini.reload();  // nothing half-written is kept for the destructor to retry
  return false;
}

// Gives the section as text without touching a file, with the line ending the caller chooses.
// Unlike SaveContact it does not check the name.
std::string contactSectionText(const cContact& in, const std::string& eol) {
  cContact c = in;
  cutFields(c);
  // A line break inside a value would start a new line, which the parser could take for another
  // key or section. The breaks are dropped, so "a\r\nb" becomes "ab"; those in Notes are already
  // marks by then.
  auto clean = [](const std::string& v) {
    std::string out;
    for (char ch : v)
      if (ch != '\r' && ch != '\n') out += ch;
    return out;
  };
  std::string out = "[" + c.Name + "]" + eol;
  auto line = [&](const char* key, const std::string& value) {
    out += std::string(key) + "=" + clean(value) + eol;
  };
  for (const auto& f : kBeforeShow) line(f.key, c.*f.field);
  line(keys::kShowOnContactPane, c.ShowOnContactPane ? "1" : "0");
  for (const auto& f : kAfterShow) line(f.key, c.*f.field);
  line(keys::kGender, std::to_string(c.Gender));
  for (const auto& f : kAfterGender) line(f.key, c.*f.field);
  line(keys::kNotes, encodeNotes(c.Notes));
  return out;
}

// An empty result means the name can be used; otherwise the text says why not.
std::string contactNameProblem(const std::string& name) {
  if (name.empty()) return "The contact's full name cannot be empty.";
  // As unsigned char, the bytes of UTF-8 letters are 0x80 and above. As a signed char they would
  // be negative and fall under the test for control characters.
  for (unsigned char ch : name)
    if (ch < 0x20 || ch == 0x7F)
      return "A contact's full name cannot contain line breaks or control characters.";
  // The INI reader trims blanks around a section header line, so a name made
  // only of blanks would come back as an empty name.
  if (trimBlanks(name).empty()) return "The contact's full name cannot be empty.";
  return {};
}

// Names that differ only in ASCII case are equivalent, neither less than the other, which keeps
// this usable as a sort order.
bool lessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lowerAscii(x) < lowerAscii(y); });
}

// A file that cannot be read gives an object without sections, the same as an empty file.
cContactFile::cContactFile(const std::string& path, const std::atomic<bool>* stop) {
  std::string bytes;
  if (util::readWholeFile(path, bytes)) parse(bytes, stop);
}

cContactFile cContactFile::fromBytes(const std::string& bytes) {
  cContactFile f;
  f.parse(bytes, nullptr);
  return f;
}

void cContactFile::parse(const std::string& content, const std::atomic<bool>* stop) {
  size_t lines = 0;
  std::unordered_set<std::string> seen;
  long current = -1;  // -1 before the first section and inside repeated ones
  // Skips a UTF-8 byte order mark. Left in place, it would stand before the bracket of the first
  // header, and that section would not be recognised.
  size_t pos = content.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (pos < content.size()) {
    // Looks at the flag once every 1024 lines to keep the check cheap. The sections read so far
    // stay, and m_stopped records that the file was not read to its end.
    if (stop && (++lines & 1023) == 0 && stop->load(std::memory_order_relaxed)) {
      m_stopped = true;
      return;
    }
    size_t nl = content.find('\n', pos);
    size_t end = nl == std::string::npos ? content.size() : nl;
    std::string raw = content.substr(pos, end - pos);
    pos = nl == std::string::npos ? content.size() : nl + 1;
    // Every CR before the LF, as the settings reader drops them: both must
    // see the same sections.
    while (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // The trimmed copy serves only to recognise headers, comments and empty lines. Keys and values
    // are taken from raw, so blanks in a value survive.
    std::string t = trimBlanks(raw);
    if (!t.empty() && t.front() == '[' && t.back() == ']') {
      std::string name = t.substr(1, t.size() - 2);
      // Names are compared in lower case and the first section wins: after [Ann], a later [ANN] is
      // not added and its keys are skipped.
      if (seen.insert(settings::lowerAscii(name)).second) {
        m_sections.push_back(Section{name, {}});
        current = static_cast<long>(m_sections.size()) - 1;
      } else {
        current = -1;
      }
      continue;
    }
    if (current < 0 || t.empty() || t.front() == ';' || t.front() == '#') continue;
    // Splits at the first equals sign, so a value may contain more of them: "Notes=a=b" gives the
    // value "a=b".
    size_t eq = raw.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trimBlanks(raw.substr(0, eq));
    if (key.empty()) continue;
    // Keys are stored in lower case, and value folds its argument the same way; the two must stay
    // alike or lookups would miss.
    m_sections[static_cast<size_t>(current)].values.emplace(settings::lowerAscii(key), raw.substr(eq + 1));
  }
}

// The default stands in only for a missing key; a key stored with an empty value returns the empty
// text.
std::string cContactFile::value(const Section& s, const std::string& key, const std::string& def) {
  auto it = s.values.find(settings::lowerAscii(key));
  return it == s.values.end() ? def : it->second;
}

// Always a full read, with the same cuts and defaults as LoadContact.
cContact cContactFile::contact(const Section& s) {
  cContact c;
  c.Name = cutField(s.name);
  fillContact(c, false, [&](const char* key, const char* def) { return value(s, key, def); });
  return c;
}

}  // namespace parlivo::addressbook
