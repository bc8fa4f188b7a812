/*
 * Holds the steps that take a message from file bytes to a stored record: splitting into lines
 * and, once the caller has parsed them, filling the record and saving the attachments.
 */
#include "core/exchange/imported_message.h"

#include <cstdio>
#include <exception>

#include "core/mailops/get_mail_session.h"
#include "core/mime/wyb_msg.h"
#include "core/shell/locations.h"
#include "core/store/pv3_message.h"

namespace parlivo::exchange {

void buildImportedRecord(mime::TWybMsg& msg, store::cPV3Message& rec, double fallbackDate) {
  mailops::recordFromParsedMessage(msg, "", rec);
  // A DateTime of 0 stands for no date, so each of these two lines fills a gap and leaves an
  // existing date alone.
  if (rec.DateTime == 0) rec.DateTime = fallbackDate;
  if (rec.DateTime == 0) rec.DateTime = store::nowAsDateTime();
  // Mail brought in from another program has been seen there already.
  rec.IsRead = true;
}

bool saveImportedAttachments(const mime::TWybMsg& msg, store::cPV3Message& rec, std::string* error) {
  const std::string& folder = shell::paths().AttachmentsFolder;
  // Paths stay out of rec until the loop is through, so a failure at the third file can remove the
  // first two.
  std::vector<std::string> written;
  for (int i = 0; i < msg.AttachedFiles.Count(); ++i) {
    const mime::TAttachedFile& file = msg.AttachedFiles[i];
    std::string target = mailops::UniqueAttachmentPath(folder, file.FileName);
    try {
      file.SaveToFile(target);
    } catch (const std::exception& e) {
      for (const auto& path : written) std::remove(path.c_str());
      if (error) *error = e.what();
      return false;
    }
    written.push_back(target);
  }
  rec.Attachments.insert(rec.Attachments.end(), written.begin(), written.end());
  return true;
}

void splitMessageLines(std::string_view bytes, std::vector<std::string>& lines) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t nl = bytes.find('\n', i);
    size_t end = nl == std::string_view::npos ? bytes.size() : nl;
    // The test end > i keeps a leading LF from indexing before the data. "a\r\n\nb\n" gives "a",
    // "" and "b", with no empty line after the last LF.
    size_t cut = end > i && bytes[end - 1] == '\r' ? end - 1 : end;
    lines.emplace_back(bytes.substr(i, cut - i));
    if (nl == std::string_view::npos) break;
    i = nl + 1;
  }
}

}  // namespace parlivo::exchange
