/*
 * Converts between vCard text and contact records, and uses that to import a .vcf file into a
 * group and export a group to one. Reading goes from bytes to UTF-8, to unfolded lines, to a
 * Property, into a CardBuilder, whose finish settles names, addresses and limits before a cContact
 * comes out. Values stay escaped until a field has been split at its separators, since unescaping
 * earlier would turn literal commas and semicolons into separators. Writing cuts and escapes the
 * fields and folds the lines, in forms the reader accepts again. Import adds all cards to the
 * group file in one write, so a failed write adds none of them.
 */
#include "core/addressbook/vcard.h"

#include <algorithm>
#include <unordered_set>

#include "core/addressbook/contact_groups.h"
#include "core/settings/ini_file.h"
#include "core/settings/text_utils.h"
#include "core/shell/error_text.h"
#include "core/shell/logs.h"
#include "core/util/file_io.h"

namespace parlivo::addressbook {

namespace {

using settings::lowerAscii;

// ---- text ----

bool validUtf8(const std::string& s) {
  // The lead byte gives the number n of continuation bytes, which must be present and have the
  // form 10xxxxxx. Bytes 0x80 to 0xC1 and those above 0xF4 cannot start a sequence. An empty
  // string is valid.
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    if (c < 0x80)
      n = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      n = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      n = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      n = 3;
    else
      return false;
    if (s.size() - i - 1 < n) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// Latin-1 codes equal the first 256 Unicode code points, so bytes from 0x80 up become two bytes:
// 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. Run it only on text that failed validUtf8, or
// valid sequences get encoded twice.
std::string latin1ToUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string trimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Folds ASCII letters only, leaving UTF-8 bytes alone whatever the locale.
std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Splits at unescaped sep (a backslash escapes the next character).
std::vector<std::string> splitEscaped(const std::string& v, char sep) {
  // Starts with one empty element, so the result has at least one entry and callers may use [0].
  // Escape pairs are copied with their backslash for unescapeText to resolve later: "a\,b,c" gives
  // "a\,b" and "c". Empty parts are kept, because position carries meaning in N and ADR.
  std::vector<std::string> out(1);
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      out.back() += v[i];
      out.back() += v[++i];
    } else if (v[i] == sep) {
      out.emplace_back();
    } else {
      out.back() += v[i];
    }
  }
  return out;
}

// The reverse of escapeText, except that a line break comes back as a bare LF; callers turn it
// into ", " or CR LF. A single backslash at the very end stays as it is.
std::string unescapeText(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      char n = v[++i];
      if (n == 'n' || n == 'N')
        out += '\n';
      else
        out += n;  // \, \; \\ and any other escaped character stand for themselves
    } else {
      out += v[i];
    }
  }
  return out;
}

std::string escapeText(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ',':
        out += "\\,";
        break;
      case ';':
        out += "\\;";
        break;
      case '\r':
        // CR LF is one break and gives one \n; without the skip the LF would add a second.
        if (i + 1 < v.size() && v[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Line breaks inside a one-line field become ", ".
std::string oneLine(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ++i;
      // A break at the start or the end of the text adds nothing, so the result has no dangling
      // separator there: "a\r\nb\n" gives "a, b".
      if (!out.empty() && i + 1 < v.size()) out += ", ";
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      // Other control characters become blanks, because contactNameProblem refuses names that hold
      // them.
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Gives the notes the CR LF breaks that the contact record uses, whether the input has CR LF, CR
// or LF.
std::string crlfLines(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\r') {
      if (i + 1 < v.size() && v[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (v[i] == '\n') {
      out += "\r\n";
    } else {
      out += v[i];
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string decodeQuotedPrintable(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // Both hex digits must lie inside the string. An "=" that is not followed by two of them is
    // kept as written, so malformed input loses no characters.
    if (v[i] == '=' && i + 2 < v.size()) {
      int h = hexValue(v[i + 1]);
      int l = hexValue(v[i + 2]);
      if (h >= 0 && l >= 0) {
        out += static_cast<char>(h * 16 + l);
        i += 2;
        continue;
      }
    }
    out += v[i];
  }
  return out;
}

std::string joinNonEmpty(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// ---- content lines ----

struct Property {
  std::string name;                // upper case, group prefix removed
  std::vector<std::string> types;  // lower case, from TYPE= and bare parameters
  // Set by the word "pref" among the types or by a PREF parameter, whatever its value.
  bool pref = false;
  bool quotedPrintable = false;
  bool base64 = false;
  std::string value;  // raw, still escaped
};

// Splits a line into name, parameters and value; false when no colon ends the name, which also
// covers empty lines. For example, item1.TEL;TYPE="home,voice":123 gives the name TEL, the types
// home and voice, and the value 123.
bool parseProperty(const std::string& line, Property& p) {
  // The name and parameters end at the first ':' outside double quotes.
  bool quoted = false;
  size_t colon = std::string::npos;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"')
      quoted = !quoted;
    else if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string::npos) return false;
  p.value = line.substr(colon + 1);
  std::vector<std::string> parts;
  std::string cur;
  quoted = false;
  // Quotes are dropped while they protect a ";" inside them, so a quoted type list can be split at
  // its commas like an unquoted one.
  for (size_t i = 0; i < colon; ++i) {
    char c = line[i];
    if (c == '"')
      quoted = !quoted;
    else if (c == ';' && !quoted) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  std::string name = parts[0];
  size_t dot = name.rfind('.');
  // Removes a group prefix such as "item1.", which ties lines together and has no counterpart in
  // the record.
  if (dot != std::string::npos) name = name.substr(dot + 1);
  p.name = upper(name);
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string param = parts[i];
    size_t eq = param.find('=');
    // A parameter without "=" is the vCard 2.1 style, as in TEL;HOME;FAX, and is treated as a
    // type. Encodings may be written bare in the same way, hence the checks for them among the
    // types.
    std::string key = eq == std::string::npos ? "TYPE" : upper(param.substr(0, eq));
    std::string val = eq == std::string::npos ? param : param.substr(eq + 1);
    std::string lval = lowerAscii(val);
    if (key == "TYPE") {
      for (const auto& t : splitEscaped(lval, ',')) {
        if (t == "pref") p.pref = true;
        if (t == "quoted-printable") p.quotedPrintable = true;
        if (t == "base64") p.base64 = true;
        p.types.push_back(t);
      }
    } else if (key == "PREF") {
      p.pref = true;
    } else if (key == "ENCODING") {
      if (lval == "quoted-printable") p.quotedPrintable = true;
      if (lval == "b" || lval == "base64") p.base64 = true;
    }
  }
  // Done after the loop because the encoding may stand anywhere among the parameters. Soft line
  // breaks are gone by now: logicalLines has joined them.
  if (p.quotedPrintable) {
    // The decoded bytes must be UTF-8 like everything else we keep; old
    // writers encoded Latin-1 this way.
    p.value = decodeQuotedPrintable(p.value);
    if (!validUtf8(p.value)) p.value = latin1ToUtf8(p.value);
  }
  return true;
}

bool hasType(const Property& p, const char* t) {
  return std::find(p.types.begin(), p.types.end(), t) != p.types.end();
}

// Physical lines joined into logical ones: a line that begins with a blank
// or tab continues the one before; a quoted-printable value that ends with
// "=" continues on the next line.
std::vector<std::string> logicalLines(const std::string& text) {
  std::vector<std::string> physical;
  size_t pos = 0;
  // Accepts CR LF, LF and CR as line ends, even mixed. Text after the last break counts as a line;
  // a break at the very end adds no empty one.
  while (pos <= text.size()) {
    size_t nl = text.find_first_of("\r\n", pos);
    if (nl == std::string::npos) {
      if (pos < text.size()) physical.push_back(text.substr(pos));
      break;
    }
    physical.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
    if (text[nl] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  std::vector<std::string> out;
  bool qpSoftBreak = false;
  for (auto& l : physical) {
    // Tested before the folding rule: a line after a soft break may begin with a blank that
    // belongs to the value and must not be removed.
    if (!out.empty() && qpSoftBreak) {
      out.back().pop_back();  // the "=" of the soft break
      out.back() += l;
    } else if (!out.empty() && !l.empty() && (l[0] == ' ' || l[0] == '\t')) {
      // Just one blank marks the fold; further ones are part of the text.
      out.back() += l.substr(1);
    } else {
      out.push_back(l);
    }
    const std::string& last = out.back();
    // Only the part before the first colon is searched for the encoding, so an "=" that ends an
    // ordinary value, such as a link or base64 data, does not swallow the next line.
    qpSoftBreak = !last.empty() && last.back() == '=' &&
                  lowerAscii(last.substr(0, last.find(':'))).find("quoted-printable") != std::string::npos;
  }
  return out;
}

// ---- cards ----

struct CardBuilder {
  cContact c;
  std::string fn, n;
  std::vector<std::pair<std::string, bool>> emails;  // address, preferred
  // homeAdr and workAdr record that an address slot is taken even if its text came out empty;
  // hasGender does the same for the gender, where 0 is also a real value.
  bool homeAdr = false, workAdr = false, homePage = false, hasGender = false;
  std::vector<std::string> extraNotes;  // fields without a place, as "Label: value"

  // Card bookkeeping that carries nothing about the person.
  static bool isStructural(const std::string& name) {
    for (const char* s :
         {"BEGIN", "END", "VERSION", "PRODID", "REV", "UID", "KIND", "SOURCE", "CLIENTPIDMAP",
          "X-MS-OL-DEFAULT-POSTAL-ADDRESS", "LABEL", "SORT-STRING", "CLASS", "NAME", "PROFILE"})
      if (name == s) return true;
    return false;
  }
  // "TITLE" as "Title", "X-SKYPE" as "X-skype": readable labels in the notes.
  static std::string titleCase(const std::string& name) {
    std::string out = lowerAscii(name);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
    return out;
  }

  // Fax and pager are tested before cell and work, since a number may carry several types:
  // work,fax must go to WorkFax, not WorkPhone. A number of no known type counts as a home phone.
  void phone(const Property& p, const std::string& number) {
    std::string* slot = nullptr;
    if (hasType(p, "fax"))
      slot = hasType(p, "work") ? &c.WorkFax : &c.HomeFax;
    else if (hasType(p, "pager"))
      slot = &c.workPager;
    else if (hasType(p, "cell"))
      slot = &c.HomeMobile;
    else if (hasType(p, "work"))
      slot = &c.WorkPhone;
    else
      slot = &c.HomePhone;
    if (slot->empty()) {
      *slot = number;
      return;
    }
    // A second voice number goes to the next free phone field rather than being lost.
    if (hasType(p, "fax") || hasType(p, "pager")) return;
    for (std::string* other : {&c.HomePhone, &c.WorkPhone, &c.HomeMobile})
      if (other->empty()) {
        *other = number;
        return;
      }
  }

  void address(const Property& p) {
    auto comps = splitEscaped(p.value, ';');
    // ADR holds post office box, extended address, street, town, region, postal code and country.
    // Resizing to 7 makes every index below valid for short values too. Splitting comes before
    // unescaping so that an escaped ";" stays inside its part.
    comps.resize(7);
    for (auto& s : comps) s = trimBlanks(oneLine(unescapeText(s)));
    std::string street = joinNonEmpty({comps[0], comps[1], comps[2]}, ", ");
    std::string place = joinNonEmpty({comps[5], comps[3]}, " ");
    // With street "Main St 1", town "Berlin" and code "10115" this gives "Main St 1, 10115
    // Berlin"; empty parts leave no stray separators.
    std::string addr = joinNonEmpty({street, place}, ", ");
    // An address without a type goes to the home slot first and, once that is taken, to the work
    // slot. The first address for a slot wins.
    bool work = hasType(p, "work") || (homeAdr && !hasType(p, "home"));
    if (work && !workAdr) {
      workAdr = true;
      c.WorkAddress = addr;
      // The record has no work country, so region and country share one field.
      c.WorkStateOrProvince = joinNonEmpty({comps[4], comps[6]}, ", ");
    } else if (!work && !homeAdr) {
      homeAdr = true;
      c.HomeAddress = addr;
      c.HomeStateOrProvince = comps[4];
      c.HomeCountry = comps[6];
    }
  }

  // A field the contact has no place for is kept as a line of its notes.
  void note(const std::string& label, const std::string& value) {
    if (value.empty()) return;
    extraNotes.push_back(label + ": " + value);
  }

  // Files one property into the record. For most single-value fields the first non-empty value
  // wins; e-mail addresses and notes accumulate, and unknown properties become lines of the notes.
  void add(const Property& p) {
    const std::string& name = p.name;
    if (p.base64) {
      // Pictures, keys and sounds have no place and no text form; the notes
      // say that there was one.
      note(titleCase(name), "(" + lowerAscii(name) + " data not kept)");
      return;
    }
    auto text = [&] { return oneLine(unescapeText(p.value)); };
    if (name == "FN") {
      if (fn.empty()) fn = text();
    } else if (name == "N") {
      auto comps = splitEscaped(p.value, ';');
      comps.resize(5);
      for (auto& s : comps) s = oneLine(unescapeText(s));
      // N is ordered family, given, additional, prefix, suffix and is rearranged for display:
      // "Lee;Ann;;Dr.;" gives "Dr. Ann Lee". It serves as the name when FN is missing.
      if (n.empty()) n = joinNonEmpty({comps[3], comps[1], comps[2], comps[0], comps[4]}, " ");
    } else if (name == "NICKNAME") {
      std::vector<std::string> names;
      for (const auto& s : splitEscaped(p.value, ',')) names.push_back(oneLine(unescapeText(s)));
      if (c.NickName.empty()) c.NickName = joinNonEmpty(names, ", ");
    } else if (name == "EMAIL") {
      std::string a = text();
      if (!a.empty()) emails.emplace_back(a, p.pref);
    } else if (name == "URL") {
      // The first URL with text is kept; homePage stays false after an empty one, so a later URL
      // can still fill the field.
      if (!homePage || (hasType(p, "home") && c.HomePage.empty())) {
        c.HomePage = text();
        homePage = !c.HomePage.empty();
      }
    } else if (name == "ADR") {
      address(p);
    } else if (name == "TEL") {
      std::string number = text();
      // Every "tel:" prefix: one left behind would be taken off at the next read.
      while (lowerAscii(number.substr(0, 4)) == "tel:") number = number.substr(4);
      if (!number.empty()) phone(p, number);
    } else if (name == "ORG") {
      std::vector<std::string> units;
      for (const auto& s : splitEscaped(p.value, ';')) units.push_back(oneLine(unescapeText(s)));
      if (c.WorkCompany.empty()) c.WorkCompany = joinNonEmpty(units, ", ");
    } else if (name == "BDAY") {
      if (c.BirthDate.empty()) c.BirthDate = text();
    } else if (name == "ANNIVERSARY" || name == "X-ANNIVERSARY" || name == "X-EVOLUTION-ANNIVERSARY") {
      if (c.Anniversary.empty()) c.Anniversary = text();
    } else if (name == "GENDER" || name == "X-GENDER") {
      // Version 4 allows free text after a ";", so just the first part is looked at. Anything but
      // the male and female forms is stored as 0.
      std::string g = lowerAscii(splitEscaped(p.value, ';')[0]);
      if (!hasGender) {
        hasGender = true;
        c.Gender = (g == "m" || g == "male") ? 1 : (g == "f" || g == "female") ? 2 : 0;
      }
    } else if (name == "NOTE") {
      std::string note = crlfLines(unescapeText(p.value));
      // Several NOTE properties are joined, one below the other.
      c.Notes = c.Notes.empty() ? note : c.Notes + "\r\n" + note;
    } else if (name == "X-ICQ") {
      if (c.ICQNumber.empty()) c.ICQNumber = text();
    } else if (name == "IMPP") {
      std::string v = text();
      if (c.ICQNumber.empty() && lowerAscii(v.substr(0, 4)) == "icq:") c.ICQNumber = v.substr(4);
    } else if (name == "X-PARLIVO-ACCOUNT") {
      c.UseAccount = text();
    } else if (name == "X-PARLIVO-SIGNATURE") {
      c.UseSignature = text();
    } else if (name == "X-PARLIVO-HIDDEN") {
      c.ShowOnContactPane = text() != "1";
    } else if (!isStructural(name)) {
      note(titleCase(name), text());
    }
  }

  bool finish(cContact& out) {
    // Moves preferred addresses to the front and keeps the card's order otherwise. With a, b
    // preferred and c, the order is b, a, c: b becomes Email, a SecondaryEmail, and c a line of
    // the notes.
    std::stable_partition(emails.begin(), emails.end(), [](const auto& e) { return e.second; });
    if (!emails.empty()) c.Email = emails[0].first;
    if (emails.size() > 1) c.SecondaryEmail = emails[1].first;
    for (size_t i = 2; i < emails.size(); ++i) note("E-mail", emails[i].first);
    for (const std::string& line : extraNotes) c.Notes = c.Notes.empty() ? line : c.Notes + "\r\n" + line;
    // Falls back from FN to N to the first e-mail address. It has to come after the addresses are
    // assigned and before the cut, so that the name is checked in its final length.
    c.Name = !fn.empty() ? fn : !n.empty() ? n : c.Email;
    cutFields(c);
    // Address parts are read without surrounding blanks; a cut can end one
    // in a blank, which would then not read back as written.
    for (std::string* f :
         {&c.HomeAddress, &c.HomeStateOrProvince, &c.HomeCountry, &c.WorkAddress, &c.WorkStateOrProvince})
      *f = trimBlanks(*f);
    // A card whose name cannot be a section header is dropped, and out stays unchanged.
    if (!contactNameProblem(c.Name).empty()) return false;
    out = c;
    return true;
  }
};

// ---- writing ----

void fold(std::string& out, const std::string& line) {
  // At most 75 bytes a line, never inside a UTF-8 sequence (RFC 6350 3.2).
  size_t pos = 0;
  size_t limit = 75;
  // cut is the first byte of the next line, so it moves back while that byte is a continuation
  // byte. An 80-byte ASCII line becomes 75 bytes, then a blank with the remaining 5. The reader
  // takes that blank off again in logicalLines.
  while (line.size() - pos > limit) {
    size_t cut = pos + limit;
    while (cut > pos && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out += line.substr(pos, cut - pos) + "\r\n ";
    pos = cut;
    limit = 74;  // the leading blank counts
  }
  out += line.substr(pos) + "\r\n";
}

// Accepts the shapes 19800131 and 1980-01-31. Only digits and dashes are checked, not whether such
// a day exists.
bool isIsoDate(const std::string& v) {
  if (v.size() != 8 && v.size() != 10) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    bool dash = v.size() == 10 && (i == 4 || i == 7);
    if (dash ? v[i] != '-' : (v[i] < '0' || v[i] > '9')) return false;
  }
  return true;
}

}  // namespace

std::vector<cContact> parseVCards(const std::string& input) {
  // Works on a copy, as the byte order mark is removed and the encoding may change. Left in place,
  // the mark would become part of the first property name and the first BEGIN would not be
  // recognised.
  std::string text = input;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  // Decided for the whole text: a single invalid sequence makes all of it count as Latin-1.
  if (!validUtf8(text)) text = latin1ToUtf8(text);
  std::vector<cContact> out;
  std::vector<CardBuilder> stack;  // cards may nest (AGENT in 2.1/3.0); only outer ones count
  for (const auto& line : logicalLines(text)) {
    Property p;
    if (!parseProperty(line, p)) continue;
    std::string v = upper(oneLine(p.value));
    if (p.name == "BEGIN" && v == "VCARD") {
      stack.emplace_back();
    } else if (p.name == "END" && v == "VCARD") {
      if (stack.empty()) continue;
      CardBuilder b = std::move(stack.back());
      stack.pop_back();
      cContact c;
      // Only a card that leaves the stack empty is an outer one. Nested cards are taken off the
      // stack and discarded, and a card without its END yields no contact.
      if (stack.empty() && b.finish(c)) out.push_back(std::move(c));
    } else if (stack.size() == 1) {
      stack.back().add(p);
    }
  }
  return out;
}

std::string writeVCards(const std::vector<cContact>& contacts, int version) {
  const bool v3 = version == 3;
  std::string out;
  for (const auto& in : contacts) {
    cContact c = in;
    cutFields(c);
    // Leaves out properties without a value. Values arrive already escaped, since structured ones
    // need their own unescaped semicolons.
    auto prop = [&](const std::string& head, const std::string& value) {
      if (!value.empty()) fold(out, head + ":" + value);
    };
    fold(out, "BEGIN:VCARD");
    fold(out, v3 ? "VERSION:3.0" : "VERSION:4.0");
    fold(out, "FN:" + escapeText(c.Name));
    // N is family;given: the last word of the name is taken as the family
    // name, the words before it as the given names.
    {
      // Trailing blanks would put the last blank at the end and leave the family name empty. "Ann
      // Marie Lee" is written as N:Lee;Ann Marie;;;.
      std::string name = c.Name;
      while (!name.empty() && name.back() == ' ') name.pop_back();
      const size_t cut = name.rfind(' ');
      const std::string family = cut == std::string::npos ? name : name.substr(cut + 1);
      const std::string given = cut == std::string::npos ? std::string() : name.substr(0, cut);
      // Version 3.0 requires N even for a single word; in 4.0 it is optional and left out when it
      // would add nothing to FN.
      if (v3 || !given.empty()) fold(out, "N:" + escapeText(family) + ";" + escapeText(given) + ";;;");
    }
    prop("NICKNAME", escapeText(c.NickName));
    prop(v3 ? "EMAIL;TYPE=internet,pref" : "EMAIL;PREF=1", escapeText(c.Email));
    prop(v3 ? "EMAIL;TYPE=internet" : "EMAIL", escapeText(c.SecondaryEmail));
    prop("URL", escapeText(c.HomePage));
    // The whole address goes into the street part, as the record does not keep street and town
    // apart. Reading it back gives the same text, because empty parts add no separators.
    if (!(c.HomeAddress + c.HomeStateOrProvince + c.HomeCountry).empty())
      fold(out, "ADR;TYPE=home:;;" + escapeText(c.HomeAddress) + ";;" + escapeText(c.HomeStateOrProvince) +
                    ";;" + escapeText(c.HomeCountry));
    prop(v3 ? "TEL;TYPE=home,voice" : "TEL;TYPE=\"home,voice\"", escapeText(c.HomePhone));
    prop(v3 ? "TEL;TYPE=home,fax" : "TEL;TYPE=\"home,fax\"", escapeText(c.HomeFax));
    prop("TEL;TYPE=cell", escapeText(c.HomeMobile));
    prop("ORG", escapeText(c.WorkCompany));
    if (!(c.WorkAddress + c.WorkStateOrProvince).empty())
      fold(out,
           "ADR;TYPE=work:;;" + escapeText(c.WorkAddress) + ";;" + escapeText(c.WorkStateOrProvince) + ";;");
    prop(v3 ? "TEL;TYPE=work,voice" : "TEL;TYPE=\"work,voice\"", escapeText(c.WorkPhone));
    prop(v3 ? "TEL;TYPE=work,fax" : "TEL;TYPE=\"work,fax\"", escapeText(c.WorkFax));
    prop("TEL;TYPE=pager", escapeText(c.workPager));
    // Free-form dates are kept as text.
    prop(isIsoDate(c.BirthDate) ? "BDAY" : "BDAY;VALUE=text", escapeText(c.BirthDate));
    std::string anniversary = v3 ? "X-ANNIVERSARY" : "ANNIVERSARY";
    prop(isIsoDate(c.Anniversary) || v3 ? anniversary : anniversary + ";VALUE=text",
         escapeText(c.Anniversary));
    // An unspecified gender is not written and reads back as 0.
    if (c.Gender == 1 || c.Gender == 2) {
      const char* g = c.Gender == 1 ? "M" : "F";
      fold(out, std::string(v3 ? "X-GENDER:" : "GENDER:") + g);
    }
    prop("NOTE", escapeText(c.Notes));
    prop("X-ICQ", escapeText(c.ICQNumber));
    prop("X-PARLIVO-ACCOUNT", escapeText(c.UseAccount));
    prop("X-PARLIVO-SIGNATURE", escapeText(c.UseSignature));
    if (!c.ShowOnContactPane) fold(out, "X-PARLIVO-HIDDEN:1");
    fold(out, "END:VCARD");
  }
  return out;
}

bool importVCardFile(const std::string& vcfPath, const std::string& group, int* imported) {
  if (imported) *imported = 0;
  std::string file = GetGroupFileName(group);
  if (file.empty()) return false;
  std::string bytes;
  if (!util::readWholeFile(vcfPath, bytes)) {
    shell::errorReporter().ShowError(
        shell::errorWhile("Cannot open the file " + vcfPath, "importing contacts."));
    return false;
  }
  std::vector<cContact> cards = parseVCards(bytes);
  std::string content;
  util::readWholeFile(file, content);
  std::unordered_set<std::string> used;
  const cContactFile existing = cContactFile::fromBytes(content);
  // Names are folded to lower case because sections are found without regard to case; "ANN" would
  // otherwise be added next to "Ann" and be hidden behind it.
  for (const auto& s : existing.sections()) used.insert(lowerAscii(s.name));
  // Follows the line ends the file already uses; an empty file gets CR LF.
  const std::string eol = content.find("\r\n") != std::string::npos || content.empty() ? "\r\n" : "\n";
  // Without a final line break the first new section header would be joined to the last line of
  // the file.
  if (!content.empty() && content.back() != '\n') content += eol;
  for (auto& c : cards) {
    std::string base = c.Name;
    // Counts up from 2 until the name is free: with "Ann" and "Ann (2)" taken, the next one
    // becomes "Ann (3)". Each try starts from base, so suffixes do not pile up. For " (2)" the
    // base is cut to 255 - 4 = 251 characters.
    for (int n = 2; used.count(lowerAscii(c.Name)); ++n) {
      std::string suffix = " (" + std::to_string(n) + ")";
      // The suffix stays inside the 255-character limit.
      c.Name = cutField(base, kContactFieldMax - suffix.size()) + suffix;
    }
    // Recorded at once, so that two cards with the same name in one import are told apart as well.
    used.insert(lowerAscii(c.Name));
    if (!content.empty()) content += eol;
    content += contactSectionText(c, eol);
  }
  std::string err;
  // A file without usable cards is no failure: nothing is written, the result is true and
  // *imported stays 0.
  if (!cards.empty() && !util::writeFileAtomically(file, content, &err)) {
    shell::errorReporter().ShowError(shell::errorWhile(err, "importing contacts."));
    return false;
  }
  // Set after the write, so a caller sees 0 when the import failed.
  if (imported) *imported = static_cast<int>(cards.size());
  if (!cards.empty() && contactPane() && settings::sameText(contactPaneGroup(), group))
    FillContactPane(group);
  return true;
}

// Exports every contact of the group in file order, including those hidden from the pane, which
// carry a marker the import understands. An empty group gives an empty file.
bool exportGroupToVCard(const std::string& group, const std::string& vcfPath, int version) {
  std::string file = GetGroupFileName(group);
  if (file.empty()) return false;
  std::vector<cContact> contacts;
  const cContactFile stored(file);
  for (const auto& s : stored.sections()) contacts.push_back(cContactFile::contact(s));
  std::string err;
  if (!util::writeFileAtomically(vcfPath, writeVCards(contacts, version), &err)) {
    shell::errorReporter().ShowError(shell::errorWhile(err, "exporting contacts."));
    return false;
  }
  return true;
}

}  // namespace parlivo::addressbook
