#pragma once
// The set-up of a new message, a reply or a forward, without a window:
// from the caller's values, the source message (for replies and forwards)
// and the message options, it computes what the composition window shows.
// ComposeMessage (ui/compose/compose_message.h) applies the result.
//
// Pure functions over plain values; signatures are looked up through the
// callback given. Nothing here throws except what the callback throws.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace parlivo::settings {
class TIniFile;
}
namespace parlivo::store {
class cPV3Message;
}

namespace parlivo::compose {

enum class ComposeKind { New = 0, Reply = 1, Forward = 2 };

// ComposeMessage's parameters, in their order. Empty strings mean "derive".
struct ComposeRequest {
  ComposeKind kind = ComposeKind::New;
  bool forceQuote = false;
  std::string to;
  std::string account;
  std::string signature;
  std::string attachment;
  std::string subject;
  std::string cc;
  std::string bcc;
  std::string focusControl;  // a control name of keys.h (kFocus*), empty: the kind's default
  std::optional<std::vector<std::string>> bodyLines;
};

// The message options the set-up reads.
struct ComposeOptions {
  std::string msgQuoteChar = ">";
  bool insertDefSig = true;
  bool sigPositionBottom = false;
  bool quoteReplies = true;
  bool quoteForwards = true;
  std::string defSubject;
  std::string defBCC;
  bool insertDateTime = false;
  std::string replyPrefix = "Re:";
  std::string forwardPrefix = "FW:";
  std::string replyFormat;
  std::string defaultAccount;
  std::string defaultSig;
};
// From PV35_Options.ini (the catalogue's defaults for missing keys); the
// default account through the accounts' rule.
ComposeOptions readComposeOptions(const settings::TIniFile& options);

// A reply's or forward's place in its thread (RFC 5322 section 3.6.4):
// In-Reply-To is the source's Message-ID; References is the source's
// References (or, without one, its In-Reply-To when that names one
// message) followed by that Message-ID. Each is a blank-separated list of
// "<id>"; both are empty when the source has no usable Message-ID.
struct ThreadFields {
  std::string inReplyTo;
  std::string references;
};
ThreadFields threadFieldsOf(const store::cPV3Message& source);

// What the window gets.
struct ComposeSetup {
  std::string to, cc, bcc, subject;
  std::string account;        // the name to select (SelectAccountByName falls back)
  std::string signatureName;  // the name used (inserted or not)
  bool signatureInserted = false;
  std::vector<std::string> attachments;  // in order
  std::vector<std::string> bodyLines;
  int caretLine = 0;                // the caret goes to the start of this line
  std::string focusControl;         // the caller's, empty when none
  std::string defaultFocusControl;  // used when the caller's is empty or cannot take the focus
  ThreadFields thread;              // replies and forwards only
};

// Returns the signature's lines, or nothing when it has none.
using SignatureLookup = std::function<std::optional<std::vector<std::string>>(const std::string& name)>;
// The account's "SignatureToUse".
using AccountSignatureLookup = std::function<std::string(const std::string& account)>;

// now is the moment written by "InsertDateTime" (days since 1899-12-30).
// source is required for replies and forwards; without it they are set up
// as if the source message were empty.
ComposeSetup setupMessage(const ComposeRequest& request, const ComposeOptions& options,
                          const store::cPV3Message* source, const SignatureLookup& signatures,
                          const AccountSignatureLookup& accountSignature, double now);

// The line above the quoted text: "Original message from: <sender>" for an
// empty template; else $FROM, then $DATE, then $NL (as CR LF) replaced,
// each in one left-to-right pass that does not search replaced text.
std::string BuildQuoteHeader(const std::string& templ, const std::string& senderName,
                             const std::string& dateText);
// The subject unchanged when it begins with prefix (ASCII case folded),
// else prefix + subject.
std::string PrefixSubject(const std::string& prefix, const std::string& subject);
// "Reply &all": the From address, then "," and the Reply-To when not empty.
std::string replyAllRecipients(const store::cPV3Message& source);

// A date-time (days since 1899-12-30, local) in the system's short date
// format, a blank and the long time format; the time left out at exactly
// midnight.
std::string dateTimeText(double dateTime);
std::string shortDateText(double dateTime);
std::string longTimeText(double dateTime);

// Every line with prefix in front (no blank added).
std::vector<std::string> quoteLines(const std::vector<std::string>& lines, const std::string& prefix);

}  // namespace parlivo::compose
