#pragma once
// Small text and file routines shared across the program. Text is UTF-8;
// comparisons "without regard to case" fold ASCII letters only.
#include <cstdint>
#include <string>

namespace parlivo::settings {

// Every occurrence of pattern replaced, repeatedly from the first, until
// none is left. A replacement that contains the pattern would never end:
// then each original occurrence is replaced once instead. An empty pattern
// changes nothing.
std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement);

// The name without its extension: the part before the last "." (a name
// without "." comes back unchanged).
std::string FileNameWithoutExt(const std::string& name);

// Name part of a From text: with "<", the characters before it less the one
// just before it; otherwise the whole text.
std::string SenderName(const std::string& from);
// Address part of a From text: with "<", the characters after it less the
// last character of the text; otherwise the whole text.
std::string SenderAddress(const std::string& from);

// The text without any of \ / : * ? " < > |
std::string StripInvalidFileNameChars(const std::string& text);

// Letters a-m/A-M forward 13 places, n-z/N-Z back 13; everything else stays.
std::string Rot13(const std::string& text);

// folder + base + random number 0..9999 + "." + ext, the first such path
// where no file exists. folder must end with "/".
std::string UniqueFileName(const std::string& folder, const std::string& base, const std::string& ext);

// Whether pattern occurs in text; without caseSensitive both are folded.
bool ContainsText(const std::string& pattern, const std::string& text, bool caseSensitive);

// The file's size in bytes, or -1 when it does not exist.
int64_t FileSizeOf(const std::string& path);

// Tries to write an empty file at path; true when that works. The file stays.
bool CanWriteFile(const std::string& path);

// The whole text as a decimal integer, or def when it is not one.
long long StrToIntOr(const std::string& text, long long def);

// Renames the section at the given position of a settings file in place,
// keeping its keys and place. Nothing changes when there is no such section.
bool RenameIniSection(const std::string& iniPath, int sectionIndex, const std::string& newName);

// The path with / without one final separator. The separator on this
// platform is "/".
std::string IncludeTrailingBackslash(const std::string& path);
std::string ExcludeTrailingBackslash(const std::string& path);

// ASCII case folding.
std::string lowerAscii(std::string s);

}  // namespace parlivo::settings
