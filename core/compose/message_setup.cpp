/*
 * Works out what a composition window starts with for a new message, a reply or a forward.
 * readComposeOptions gathers the settings into a plain struct, and setupMessage is handed that
 * struct together with the request, the source message and the signature lookups. Defaults for the
 * kind of message are set first and the request's non-empty fields then override them; the account
 * is settled before the signature, which may depend on it. Quote header, date texts, prefixed
 * subject and thread identifiers come from the helpers above it.
 */
#include "core/compose/message_setup.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "core/compose/compose_keys.h"
#include "core/mime/wyb_util.h"
#include "core/settings/ini_file.h"
#include "core/settings/options_catalogue.h"
#include "core/settings/setting_keys.h"
#include "core/store/pv3_message.h"
#include "core/view/message_body.h"
#include "core/view/message_text.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::compose {

ComposeOptions readComposeOptions(const settings::TIniFile& ini) {
  ComposeOptions o;
  o.msgQuoteChar = settings::readMsgQuoteChar(ini);
  o.insertDefSig = settings::readOptionBool(ini, keys::kMessage, keys::kInsertDefSig);
  o.sigPositionBottom = settings::readOptionBool(ini, keys::kMessage, keys::kSigPositionBottom);
  o.quoteReplies = settings::readOptionBool(ini, keys::kMessage, keys::kQuoteReplies);
  o.quoteForwards = settings::readOptionBool(ini, keys::kMessage, keys::kQuoteForwards);
  o.defSubject = settings::readOptionString(ini, keys::kMessage, keys::kDefSubject);
  o.defBCC = settings::readOptionString(ini, keys::kMessage, keys::kDefBCC);
  o.insertDateTime = settings::readOptionBool(ini, keys::kMessage, keys::kInsertDateTime);
  o.replyPrefix = settings::readOptionString(ini, keys::kReplying, keys::kReplyPrefix);
  o.forwardPrefix = settings::readOptionString(ini, keys::kReplying, keys::kForwardPrefix);
  o.replyFormat = settings::readOptionString(ini, keys::kReplying, keys::kReplyFormat);
  o.defaultAccount = settings::readOptionString(ini, keys::kAccounts, keys::kDefaultAccount);
  o.defaultSig = settings::readOptionString(ini, keys::kSignatures, keys::kDefaultSig);
  return o;
}

namespace {

// One left-to-right pass: text put in is not searched again.
std::string replaceOnePass(const std::string& text, const std::string& token, const std::string& by) {
  std::string out;
  size_t from = 0;
  for (;;) {
    // The token must not be empty: find would then match at every position without moving on, and
    // the loop would not end.
    const size_t at = text.find(token, from);
    if (at == std::string::npos) break;
    out.append(text, from, at - from);
    out += by;
    from = at + token.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

// Folds only A to Z, whatever the locale, so the bytes of UTF-8 letters stay as they are.
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits at CR LF only: the quote header's line breaks are CR LF.
std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find("\r\n", from);
    if (at == std::string::npos) break;
    out.push_back(text.substr(from, at - from));
    from = at + 2;
  }
  // The rest is added even when empty, so the result has at least one element and "a\r\n" gives
  // "a" and "".
  out.push_back(text.substr(from));
  return out;
}

// Local broken-down time of a day count; the fraction rounded to the second.
std::tm toTm(double dateTime, bool* midnight) {
  // floor rather than truncation keeps the fraction between 0 and 1 for days before the epoch too:
  // -1.25 is day -2 plus 0.75.
  double days = std::floor(dateTime);
  long long secs = std::llround((dateTime - days) * 86400.0);
  // Rounding can reach a full day: a fraction of 0.999999 is 86399.91 seconds, rounds to 86400 and
  // becomes 00:00:00 of the next day.
  if (secs >= 86400) {
    days += 1;
    secs -= 86400;
  }
  if (midnight) *midnight = secs == 0;
  // Civil date from days since 1899-12-30 (= day -25569 of 1970-01-01).
  long long z = static_cast<long long>(days) - 25569 + 719468;
  // Division truncates toward zero, so negative values are shifted first to round down: z = -1
  // gives era -1 and doe 146096, keeping doe in 0 to 146096.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // Years are counted from 1 March here, which puts the leap day at the end. Day 25569 gives z
  // 719468, era 4, doe 135080, yoe 369 and doy 306; then mp is 10, so d is 1, m is 1, and y is 369
  // + 1600 + 1 = 1970.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  std::tm t{};
  t.tm_year = static_cast<int>(y - 1900);
  t.tm_mon = static_cast<int>(m - 1);
  t.tm_mday = static_cast<int>(d);
  t.tm_hour = static_cast<int>(secs / 3600);
  t.tm_min = static_cast<int>((secs / 60) % 60);
  t.tm_sec = static_cast<int>(secs % 60);
  // Day of the week (1970-01-01 was a Thursday) for formats that name it.
  const long long unixDays = static_cast<long long>(days) - 25569;
  // The remainder may be as low as -6, and adding 11 keeps the sum positive: day 0 gives 4,
  // Thursday, and day -1 gives 3, Wednesday.
  t.tm_wday = static_cast<int>(((unixDays % 7) + 11) % 7);
  t.tm_isdst = -1;
  return t;
}

std::string format(const std::tm& t, const char* fmt) {
  char buf[128];
  // strftime returns 0 when the text does not fit, and the result is then an empty string. The %x
  // and %X used by the callers follow the C locale in force.
  const size_t n = std::strftime(buf, sizeof buf, fmt, &t);
  return std::string(buf, n);
}

}  // namespace

std::string shortDateText(double dateTime) { return format(toTm(dateTime, nullptr), "%x"); }
std::string longTimeText(double dateTime) { return format(toTm(dateTime, nullptr), "%X"); }

// A time of exactly midnight after rounding counts as a date without a time, and only the date is
// shown.
std::string dateTimeText(double dateTime) {
  bool midnight = false;
  const std::tm t = toTm(dateTime, &midnight);
  if (midnight) return format(t, "%x");
  return format(t, "%x") + " " + format(t, "%X");
}

// An empty template gives a fixed line without the date. With "$DATE, $FROM:$NL", "Ann" and "5/1"
// the result is "5/1, Ann:" and a line break, which setupMessage splits into that line and a blank
// one above the quoted text.
std::string BuildQuoteHeader(const std::string& templ, const std::string& senderName,
                             const std::string& dateText) {
  if (templ.empty()) return "Original message from: " + senderName;
  std::string s = replaceOnePass(templ, "$FROM", senderName);
  s = replaceOnePass(s, "$DATE", dateText);
  return replaceOnePass(s, "$NL", "\r\n");
}

// A subject that already starts with the prefix, in any ASCII case, is returned unchanged: "Re: "
// leaves "RE: lunch" alone. An empty prefix matches every subject.
std::string PrefixSubject(const std::string& prefix, const std::string& subject) {
  if (subject.size() >= prefix.size()) {
    bool same = true;
    for (size_t i = 0; i < prefix.size() && same; ++i) same = foldAscii(prefix[i]) == foldAscii(subject[i]);
    if (same) return subject;
  }
  return prefix + subject;
}

std::string replyAllRecipients(const store::cPV3Message& source) {
  std::string to = source.FromAddress;
  if (!source.ReplyTo.empty()) to += "," + source.ReplyTo;
  return to;
}

std::vector<std::string> quoteLines(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const auto& l : lines) out.push_back(prefix + l);
  return out;
}

namespace {

// The "<id>" tokens of a header value, in order; text between them
// (comments, stray words) is not an identifier and is left out.
std::vector<std::string> messageIds(std::string_view value) {
  std::vector<std::string> ids;
  size_t pos = 0;
  while ((pos = value.find('<', pos)) != std::string_view::npos) {
    const size_t end = value.find_first_of("<> \t\r\n", pos + 1);
    if (end == std::string_view::npos) break;
    // An identifier must close before any blank or line break and may not be empty, so "<a b>" and
    // "<>" are dropped.
    if (value[end] == '>' && end > pos + 1) ids.emplace_back(value.substr(pos, end + 1 - pos));
    // Another '<' restarts the search at that character, so "<a<b@x>" still gives "<b@x>".
    pos = value[end] == '<' ? end : end + 1;
  }
  return ids;
}

std::vector<std::string> fieldIds(const store::cPV3Message& m, const char* key) {
  std::string field;
  if (!mime::FindHeaderField(key, m.HeaderLines, field)) return {};
  // The field comes back with its name still in front, so the key's length, colon included, is cut
  // off before the search.
  return messageIds(std::string_view(field).substr(std::strlen(key)));
}

}  // namespace

// The reply's references are the source's own chain followed by the source's identifier. With no
// References, a single In-Reply-To identifier stands in for the chain: parent <a@x> and source
// <b@x> give "<a@x> <b@x>". A source without exactly one identifier of its own gives empty fields,
// as there is nothing definite to point at.
ThreadFields threadFieldsOf(const store::cPV3Message& source) {
  ThreadFields t;
  const std::vector<std::string> own = messageIds(source.MessageID);
  if (own.size() != 1) return t;
  t.inReplyTo = own.front();
  std::vector<std::string> chain = fieldIds(source, "REFERENCES:");
  if (chain.empty()) {
    std::vector<std::string> parent = fieldIds(source, "IN-REPLY-TO:");
    if (parent.size() == 1) chain = std::move(parent);
  }
  chain.push_back(t.inReplyTo);
  for (const auto& id : chain) {
    if (!t.references.empty()) t.references += ' ';
    t.references += id;
  }
  return t;
}

ComposeSetup setupMessage(const ComposeRequest& req, const ComposeOptions& o,
                          const store::cPV3Message* source, const SignatureLookup& signatures,
                          const AccountSignatureLookup& accountSignature, double now) {
  static const store::cPV3Message kEmpty;
  // Without a source an empty record stands in, so the code below can read src without testing for
  // null.
  const store::cPV3Message& src = source ? *source : kEmpty;
  ComposeSetup s;
  const bool quote = req.forceQuote || (req.kind == ComposeKind::Reply && o.quoteReplies) ||
                     (req.kind == ComposeKind::Forward && o.quoteForwards);
  const bool fromSource = req.kind != ComposeKind::New;

  const std::string replyAddress = !src.ReplyTo.empty() ? src.ReplyTo : src.FromAddress;
  // A recipient in the request wins; otherwise only a reply is addressed, and a new message or
  // forward starts with an empty To.
  if (!req.to.empty())
    s.to = req.to;
  else if (req.kind == ComposeKind::Reply)
    s.to = replyAddress;

  switch (req.kind) {
    case ComposeKind::New:
      s.subject = o.defSubject;
      s.defaultFocusControl = kFocusTo;
      s.account = o.defaultAccount;
      break;
    case ComposeKind::Reply:
      s.subject = PrefixSubject(o.replyPrefix, src.Subject);
      s.defaultFocusControl = kFocusBody;
      s.account = src.AccountName;
      break;
    case ComposeKind::Forward:
      s.subject = PrefixSubject(o.forwardPrefix, src.Subject);
      s.defaultFocusControl = kFocusTo;
      s.account = src.AccountName;
      s.attachments = src.Attachments;
      break;
  }
  if (!req.account.empty()) s.account = req.account;
  if (fromSource && source) s.thread = threadFieldsOf(src);

  // The order is the request's signature, then the one for the account chosen above, then the
  // general default. Looking it up before the account override would pick the wrong account's
  // signature.
  s.signatureName = req.signature;
  if (s.signatureName.empty() && accountSignature) s.signatureName = accountSignature(s.account);
  if (s.signatureName.empty()) s.signatureName = o.defaultSig;

  // Added behind the source's attachments, so a forward can carry both.
  if (!req.attachment.empty()) s.attachments.push_back(req.attachment);
  // Replaces the subject built above as it stands, without a reply or forward prefix.
  if (!req.subject.empty()) s.subject = req.subject;
  // With the recipient already given, the subject is the next field to fill in.
  if (req.kind == ComposeKind::New && !req.to.empty()) s.defaultFocusControl = kFocusSubject;
  s.bcc = !req.bcc.empty() ? req.bcc : o.defBCC;
  s.cc = req.cc;
  s.focusControl = req.focusControl;

  std::vector<std::string>& body = s.bodyLines;
  if (req.bodyLines) body = *req.bodyLines;
  const bool wantSignature = o.insertDefSig && !s.signatureName.empty() && signatures;
  // Call only when wantSignature holds, since that includes the check that the lookup is set. A
  // name the lookup does not find adds nothing and leaves signatureInserted alone. The blank line
  // added at the end keeps a top signature apart from the quote.
  auto insertSignature = [&] {
    const auto lines = signatures(s.signatureName);
    if (!lines) return;
    body.insert(body.end(), lines->begin(), lines->end());
    body.emplace_back();
    s.signatureInserted = true;
  };
  if (wantSignature && !o.sigPositionBottom) insertSignature();
  // A new message quotes nothing, even with forceQuote.
  const bool quoted = quote && fromSource;
  if (quoted) {
    // The sender as the user reads it, encoded words decoded.
    const std::string header =
        BuildQuoteHeader(o.replyFormat, view::shownAddressText(src.FromName), dateTimeText(src.DateTime));
    for (auto& l : splitCrLf(header)) body.push_back(std::move(l));
    body.reserve(body.size() + src.BodyLines.size() + 4);
    // The alternative the viewer shows, not every alternative in turn.
    const std::vector<std::string> sourceLines = view::shownPlainLines(src);
    for (const auto& l : sourceLines) {
      std::string quoted;
      quoted.reserve(o.msgQuoteChar.size() + l.size());
      quoted += o.msgQuoteChar;
      quoted += l;
      body.push_back(std::move(quoted));
    }
  }
  if (wantSignature && o.sigPositionBottom) insertSignature();
  // Leaves two blank lines above the quote or signature, and above a body given by the request as
  // well. A body with neither is left as it was given.
  if (quoted || s.signatureInserted) body.insert(body.begin(), 2, std::string());
  // Comes last so that the date is the first line. A quoted reply with the signature "Ann" on top
  // becomes date, blank, blank, "Ann", blank, quote header, quoted lines.
  if (o.insertDateTime) {
    body.insert(body.begin(), dateTimeText(now));
    s.caretLine = 1;
  }
  return s;
}

}  // namespace parlivo::compose
