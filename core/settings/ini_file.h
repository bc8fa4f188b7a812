#pragma once
// Settings files in INI form, with the semantics the program relies on:
// sections and keys are compared without regard to ASCII case and kept in
// file order; values are kept exactly as written (no quoting or escaping);
// comments and blank lines survive a rewrite; LF and CR LF both read.
// A malformed line is skipped (and kept), never fatal. A missing file reads
// as empty. Booleans are integers: 0 false, any other integer true.
//
// A TIniFile holds the whole file in memory. Changes are written by
// updateFile() (also run by the destructor when there are unsaved changes),
// atomically: a temporary file in the same folder, fsync, rename, fsync of
// the folder, so a crash never leaves a truncated settings file.
// Not thread-safe; each reader opens the file, reads and closes it.
#include <cstdint>
#include <string>
#include <vector>

namespace parlivo::settings {

class TIniFile {
 public:
  explicit TIniFile(std::string path);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return m_path; }

  std::string readString(const std::string& section, const std::string& key, const std::string& def) const;
  // The number, or def when the value is missing or not an integer.
  long long readInteger(const std::string& section, const std::string& key, long long def) const;
  bool readBool(const std::string& section, const std::string& key, bool def) const;
  double readFloat(const std::string& section, const std::string& key, double def) const;

  void writeString(const std::string& section, const std::string& key, const std::string& value);
  void writeInteger(const std::string& section, const std::string& key, long long value);
  // Writes 1 for true and 0 for false.
  void writeBool(const std::string& section, const std::string& key, bool value);
  void writeFloat(const std::string& section, const std::string& key, double value);

  bool sectionExists(const std::string& section) const;
  bool valueExists(const std::string& section, const std::string& key) const;
  void deleteKey(const std::string& section, const std::string& key);
  void eraseSection(const std::string& section);
  // Section names in file order.
  std::vector<std::string> readSections() const;
  // Key names of one section in file order.
  std::vector<std::string> readSection(const std::string& section) const;
  // "key=value" lines of one section in file order.
  std::vector<std::string> readSectionValues(const std::string& section) const;
  // Renames a section in place, keeping its keys and position. False when
  // the section does not exist.
  bool renameSection(const std::string& oldName, const std::string& newName);

  // Writes pending changes. Returns false (and keeps the old file) when the
  // file cannot be written; lastError() then says why.
  bool updateFile();
  bool modified() const { return m_modified; }
  const std::string& lastError() const { return m_lastError; }
  // Re-reads the file from disk, dropping unsaved changes.
  void reload();

 private:
  struct Line {
    enum Kind { Other, Section, Value } kind = Other;
    std::string text;   // the raw line for Other, the name for Section, the key for Value
    std::string value;  // for Value
    std::string raw;    // the line as read, written back while unchanged
  };
  int findSection(const std::string& section) const;
  int findKey(int sectionLine, const std::string& key) const;
  int sectionEnd(int sectionLine) const;

  std::string m_path;
  std::vector<Line> m_lines;
  bool m_modified = false;
  bool m_crlf = false;
  bool m_bom = false;
  std::string m_lastError;
};

// Compares two strings folding ASCII letters only.
bool sameText(const std::string& a, const std::string& b);

}  // namespace parlivo::settings
