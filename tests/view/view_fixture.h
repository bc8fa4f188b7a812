/*
 * Gives a test its own mailbox on disk and a short way to build messages for it. The constructor
 * makes the folder, db() gives the store its file name on demand, add and addRaw write through
 * db(), and the destructor closes the store and deletes the folder.
 */
#pragma once
// A mailbox file in a fresh temporary folder, filled with records.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"

namespace parlivo::view::testing {

class TempMailbox {
 public:
  TempMailbox() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "parlivo_view_XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs the writable buffer of tmpl.
    m_dir = mkdtemp(tmpl.data());
    m_path = m_dir + "/Test.pvm";
  }
  ~TempMailbox() {
    // Closed before the folder goes, since m_db itself is destroyed only after this body.
    m_db.Close();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  TempMailbox(const TempMailbox&) = delete;
  TempMailbox& operator=(const TempMailbox&) = delete;

  store::TQDB& db() {
    if (!m_db.active()) m_db.setFileName(m_path);
    return m_db;
  }
  void add(const store::cPV3Message& msg, const std::string& key) {
    db().Add(store::WriteMessageItem(msg), key);
  }
  // Stores raw bytes under a key: a record that does not read.
  void addRaw(const std::string& bytes, const std::string& key) { db().Add(bytes, key); }
  const std::string& path() const { return m_path; }

 private:
  std::string m_dir, m_path;
  store::TQDB m_db;
};

inline store::cPV3Message message(const std::string& subject, const std::string& from, double when, bool read,
                                  std::vector<std::string> body = {}) {
  store::cPV3Message m;
  m.Subject = subject;
  m.From = from;
  m.To = "dest@example.org";
  m.AccountName = "Work";
  m.DateTime = when;
  m.IsRead = read;
  m.BodyLines = std::move(body);
  return m;
}

}  // namespace parlivo::view::testing
