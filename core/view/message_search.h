#pragma once
// The matching of the "Find Message" window: which fields of a stored
// message contain the search text. One result per matching field, so a
// message whose subject and author both match is found twice.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "core/shell/pump.h"
#include "core/store/pv3_message.h"

namespace parlivo::store {
class TQDB;
}

namespace parlivo::view {

struct cSearchCriteria {
  std::string Text;
  bool caseSensitive = false;
  bool Subject = true;
  bool Author = false;
  bool Body = false;

  // The search can start: a text and at least one field.
  bool usable() const { return !Text.empty() && (Subject || Author || Body); }
};

// Whether pattern occurs in text; without caseSensitive the letters A to Z
// are folded in both (other bytes, UTF-8 included, compare exactly).
bool searchTextMatches(std::string_view pattern, std::string_view text, bool caseSensitive);

// Tests one mailbox's records against criteria. Texts are folded as they
// are compared, never copied; a body given as lines is joined in a
// reusable buffer.
class cMessageMatcher {
 public:
  explicit cMessageMatcher(cSearchCriteria criteria);
  cMessageMatcher(const cMessageMatcher&) = delete;
  cMessageMatcher& operator=(const cMessageMatcher&) = delete;

  const cSearchCriteria& criteria() const { return m_criteria; }
  // Number of matching fields in the order subject, author (whole From
  // text), body (lines joined with CR LF): 0 to 3.
  int countMatches(const store::cPV3Message& msg);
  // The same with the body given as its stored text (lines joined by CR LF).
  int countMatches(const store::cPV3Message& msg, std::string_view storedBody);

 private:
  bool matches(std::string_view text);

  cSearchCriteria m_criteria;
  std::string m_pattern;  // folded when not case-sensitive
  std::string m_buffer;
};

// The body of a stored record's bytes as the writer lays it out: the body
// lines joined by CR LF, exactly the text a reader would give. False when
// the bytes are not in that plain form (a line end other than CR LF, a
// missing boundary, a damaged head); the caller then reads the record.
bool storedBodyText(std::string_view item, std::string_view& body);

// The stored bytes of a record's body lines with their line ends as
// stored (CR LF, CR or LF, the one before the closing boundary included):
// a text without CR or LF occurs in them exactly when it occurs in a body
// line a reader gives, provided the record reads. False when the head's
// length is damaged or the boundary line is empty; the caller then reads
// the record.
bool storedBodyLines(std::string_view item, std::string_view& body);

// Receives each matching record with the number of fields it matched in.
using SearchHit = std::function<void(const store::cPV3Message& msg, const std::string& key, int matches)>;

// Searches every record of an open mailbox in item order. Lists are read
// only when the body is searched; a record that cannot be read is skipped.
// pump runs at least every 64 records; when *stop becomes true the search
// ends after the current record. Returns the number of records read.
int searchMailboxRecords(store::TQDB& db, cMessageMatcher& matcher, const SearchHit& onHit,
                         const Pump& pump = {}, const std::atomic<bool>* stop = nullptr);

}  // namespace parlivo::view
