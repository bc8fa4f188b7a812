/*
 * Free functions for text, file names and small file checks, sharing no state except one random
 * generator per thread. The text routines work on bytes and hand back a new string; they change or
 * compare ASCII characters, so UTF-8 sequences pass through whole, and the two sender routines
 * step back to a character start before they cut. RenameIniSection goes through TIniFile and
 * reports the outcome of its update.
 */
#include "core/settings/text_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <random>

#include "core/settings/ini_file.h"
#include "core/util/file_io.h"

namespace parlivo::settings {

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement) {
  if (pattern.empty()) return text;
  std::string out;
  if (replacement.find(pattern) != std::string::npos) {
    // One pass: replacing again would find the pattern in the replacement for ever.
    size_t pos = 0;
    for (;;) {
      size_t hit = text.find(pattern, pos);
      if (hit == std::string::npos) break;
      out.append(text, pos, hit - pos);
      out += replacement;
      pos = hit + pattern.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
  }
  // Repeated replacement from the first occurrence: a replacement can join
  // with its neighbours into a new occurrence, which is replaced as well.
  out = text;
  size_t from = 0;
  for (;;) {
    // An occurrence created by a replacement starts at most pattern.size()-1
    // bytes before the end of the replaced text, so searching from there
    // equals searching from the start.
    size_t hit = out.find(pattern, from);
    if (hit == std::string::npos) break;
    out.replace(hit, pattern.size(), replacement);
    size_t back = pattern.size() - 1;
    // Stepping back lets a newly joined occurrence be found: with pattern "ab" and an empty
    // replacement, "aabb" is hit at 1 and becomes "ab", from returns to 0, and the second pass
    // leaves an empty string.
    from = hit > back ? hit - back : 0;
  }
  return out;
}

std::string FileNameWithoutExt(const std::string& name) {
  // The last dot decides, so "a.tar.gz" gives "a.tar" and ".profile" gives an empty string.
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string SenderName(const std::string& from) {
  size_t lt = from.find('<');
  if (lt == std::string::npos) return from;
  if (lt == 0) return std::string();
  size_t cut = lt - 1;
  // Drop a whole UTF-8 character, not half of one.
  while (cut > 0 && (static_cast<unsigned char>(from[cut]) & 0xC0) == 0x80) --cut;
  return from.substr(0, cut);
}

std::string SenderAddress(const std::string& from) {
  size_t lt = from.find('<');
  if (lt == std::string::npos) return from;
  std::string rest = from.substr(lt + 1);
  if (rest.empty()) return rest;
  size_t cut = rest.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
  return rest.substr(0, cut);
}

std::string StripInvalidFileNameChars(const std::string& text) {
  static const std::string bad = "\\/:*?\"<>|";
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (bad.find(c) == std::string::npos) out += c;
  return out;
}

std::string Rot13(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // The two halves of the alphabet swap places, so applying the function twice restores the
    // text.
    if ((c >= 'a' && c <= 'm') || (c >= 'A' && c <= 'M'))
      c = static_cast<char>(c + 13);
    else if ((c >= 'n' && c <= 'z') || (c >= 'N' && c <= 'Z'))
      c = static_cast<char>(c - 13);
  }
  return out;
}

std::string UniqueFileName(const std::string& folder, const std::string& base, const std::string& ext) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> dist(0, 9999);
  for (;;) {
    std::string path = folder + base + std::to_string(dist(rng)) + "." + ext;
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link still counts as a taken name. The
    // path is only chosen here; creating the file is left to the caller.
    if (::lstat(path.c_str(), &st) != 0) return path;
  }
}

bool ContainsText(const std::string& pattern, const std::string& text, bool caseSensitive) {
  if (caseSensitive) return text.find(pattern) != std::string::npos;
  // An empty pattern is found in every text, in both modes.
  return lowerAscii(text).find(lowerAscii(pattern)) != std::string::npos;
}

int64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool CanWriteFile(const std::string& path) { return util::writeFileAtomically(path, std::string(), nullptr); }

long long StrToIntOr(const std::string& text, long long def) {
  if (text.empty()) return def;
  const char* b = text.data();
  const char* e = text.data() + text.size();
  // from_chars accepts a leading minus but no plus, so the plus is skipped by hand; a lone "+"
  // then has no digits and yields def.
  if (*b == '+') ++b;
  long long v = 0;
  auto r = std::from_chars(b, e, v);
  // Requiring the parse to end at e rejects trailing characters, so "12x" and "12 " give def, as
  // does a number too large for long long.
  if (r.ec != std::errc() || r.ptr != e) return def;
  return v;
}

bool RenameIniSection(const std::string& iniPath, int sectionIndex, const std::string& newName) {
  TIniFile ini(iniPath);
  auto sections = ini.readSections();
  if (sectionIndex < 0 || sectionIndex >= static_cast<int>(sections.size())) return false;
  // The position counts in the order readSections returns, but the rename itself goes by name. A
  // refused rename returns before updateFile is called.
  if (!ini.renameSection(sections[static_cast<size_t>(sectionIndex)], newName)) return false;
  return ini.updateFile();
}

std::string IncludeTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path;
  return path + "/";
}

std::string ExcludeTrailingBackslash(const std::string& path) {
  // The length test keeps the root "/" intact, and just one separator is removed: "a//" becomes
  // "a/".
  if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}

}  // namespace parlivo::settings
