// Fuzzes the header-field routines: encoded words, address lists, fields,
// parameters, a reply's thread fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/compose/message_setup.h"
#include "core/mime/wyb_msg.h"
#include "core/mime/wyb_util.h"
#include "core/store/pv3_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlivo::mime;
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)DecodeHeaderText(text);
  (void)FormatAddressList(text);
  (void)SplitAddressList(text);
  (void)GetBoundaryParameter(text);
  (void)ExtractAddress(text, true);
  (void)ExtractDisplayName(text, true);
  (void)IsIPAddress(text);
  (void)ReplyWordAsInteger(text, 2, 0);
  std::string field;
  (void)FindHeaderField("SUBJECT:", {text, " " + text, ""}, field);
  (void)GetFieldValue("NAME", text);
  // The address form never grows the value, and only ever cuts at a ";".
  const std::string whole = fieldText("FROM:", text), address = addressFieldValue("FROM:", text);
  if (address.size() > whole.size() ||
      (address.size() < whole.size() && whole.find(';') == std::string::npos))
    __builtin_trap();
  std::string value;
  (void)getHeaderParameter(text, "filename", value);
  (void)getHeaderParameter(text, "name", value);
  std::vector<TBodyAlternatives> groups;
  (void)readAlternativesLines({"X-Parlivo-Alternatives: " + text, text}, size % 64, groups);
  // A reply's thread fields from a received Message-ID, References and In-Reply-To.
  parlivo::store::cPV3Message original;
  original.MessageID = text;
  original.HeaderLines = {"References: " + text, "\t" + text, "In-Reply-To: " + text};
  (void)parlivo::compose::threadFieldsOf(original);
  original.MessageID = "<m@x>";
  (void)parlivo::compose::threadFieldsOf(original);
  return 0;
}
