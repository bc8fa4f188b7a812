#pragma once
// A parsed Internet message turned into a stored record the way retrieved
// mail is (the same field mapping as the retrieval session), for mail that
// arrives from files instead of a server: no account, marked read, and a
// date from the Date header or, when that is missing or unreadable, from
// the caller's fallback (the mbox envelope date, else now).
#include <string>
#include <string_view>
#include <vector>

namespace parlivo::mime {
class TWybMsg;
}
namespace parlivo::store {
class cPV3Message;
}

namespace parlivo::exchange {

// Fills rec from msg (msg's Headers and Text are moved out). fallbackDate
// 0 means now.
void buildImportedRecord(mime::TWybMsg& msg, store::cPV3Message& rec, double fallbackDate);

// Saves msg's attachments into the attachments folder under unique names
// (as retrieval does) and lists their paths in rec. On a failure the files
// already written for this message are removed again, rec's list is left
// as it was, *error says why and false is returned.
bool saveImportedAttachments(const mime::TWybMsg& msg, store::cPV3Message& rec, std::string* error);

// Splits bytes into lines at LF, CR LF or a lone CR at the very end.
void splitMessageLines(std::string_view bytes, std::vector<std::string>& lines);

}  // namespace parlivo::exchange
