// The reader of the providers' configuration documents: a small XML reader
// (elements, attributes, text, character references, comments, CDATA and
// processing instructions; no document type declarations, so no entity
// expansion) and the interpretation of clientConfig.
#include <charconv>
#include <memory>

#include "core/mailops/autoconfig.h"
#include "core/util/utf8.h"

namespace parlivo::mailops {

namespace {

constexpr size_t kMaxDocument = 1 << 20;
// The root has depth 0, so 33 nested levels pass. The bound matters because element() calls itself
// for each level and would otherwise use stack as deep as the input asks.
constexpr int kMaxDepth = 32;
constexpr size_t kMaxNodes = 20000;

// One element of the tree. A node owns its children, so the raw pointers from child() are valid
// only while the root is alive. text joins the pieces found before, between and after the
// children.
struct Node {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<std::unique_ptr<Node>> children;
  std::string text;
  // A missing attribute and an empty one both give an empty string.
  std::string attr(const char* key) const {
    for (const auto& [k, v] : attrs) {
      if (k == key) return v;
    }
    return {};
  }
  // The first child of that name wins; later ones of the same name are reached only by walking
  // children.
  const Node* child(const char* key) const {
    for (const auto& c : children) {
      if (c->name == key) return c.get();
    }
    return nullptr;
  }
};

// The local part of a qualified name: documents may carry a prefix.
std::string localName(std::string_view name) {
  size_t colon = name.find(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// A recursive descent parser over one position, m_pos. The helpers report damage by throwing
// through fail(), and document() turns that into an error text. It serves for one document, as the
// position and node count are not reset, and the viewed text must outlive it.
class Reader {
 public:
  explicit Reader(std::string_view text) : m_s(text) {}

  std::unique_ptr<Node> document(std::string* error) {
    // fail() throws a std::string, caught here so that it does not leave the class. m_pos still
    // stands where parsing stopped, which gives the byte in the message, and the nodes built so
    // far are freed by their owners.
    try {
      if (at("\xEF\xBB\xBF")) m_pos = 3;
      skipMisc();
      if (!at("<")) fail("no root element");
      auto root = element(0);
      skipMisc();
      if (m_pos != m_s.size()) fail("text after the root element");
      return root;
    } catch (const std::string& why) {
      *error = "damaged XML near byte " + std::to_string(m_pos) + ": " + why;
      return nullptr;
    }
  }

 private:
  [[noreturn]] void fail(const std::string& why) { throw why; }
  // Near the end substr gives a shorter piece, which compares unequal, so no length check is
  // needed. m_pos may equal the size but must not exceed it: substr would then throw
  // std::out_of_range, which document() does not catch.
  bool at(std::string_view s) const { return m_s.substr(m_pos, s.size()) == s; }
  bool end() const { return m_pos >= m_s.size(); }
  static bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool nameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
  }
  void skipSpace() {
    while (!end() && space(m_s[m_pos])) ++m_pos;
  }
  void skipPast(std::string_view terminator, const char* what) {
    size_t e = m_s.find(terminator, m_pos);
    if (e == std::string_view::npos) fail(std::string("unterminated ") + what);
    m_pos = e + terminator.size();
  }
  // Comments, processing instructions (the XML declaration) and white space
  // outside the root element.
  void skipMisc() {
    // The order of the tests matters: "<!--" also begins with "<!", so comments must be recognised
    // before declarations are refused. A plain "<" ends the loop and is left for the caller.
    for (;;) {
      skipSpace();
      if (at("<?")) {
        skipPast("?>", "processing instruction");
      } else if (at("<!--")) {
        skipPast("-->", "comment");
      } else if (at("<!")) {
        // A document type declaration could define entities; none is needed here.
        fail("document type declarations are not accepted");
      } else {
        return;
      }
    }
  }
  std::string name() {
    size_t start = m_pos;
    while (!end() && nameChar(m_s[m_pos])) ++m_pos;
    if (m_pos == start) fail("a name was expected");
    return std::string(m_s.substr(start, m_pos - start));
  }
  // Text up to stop, with references replaced.
  std::string chars(char stop) {
    std::string out;
    while (!end() && m_s[m_pos] != stop) {
      char c = m_s[m_pos];
      // In text the stop character is "<" itself, so this can only fire inside an attribute value.
      if (c == '<' && stop != '<') fail("\"<\" in an attribute value");
      if (c != '&') {
        out += c;
        ++m_pos;
        continue;
      }
      size_t semi = m_s.find(';', m_pos);
      // The distance includes the "&", so at most 11 characters may stand between it and the ";".
      // The longest useful form, "&#x10FFFF;", has 8.
      if (semi == std::string_view::npos || semi - m_pos > 12) fail("a broken reference");
      std::string_view ref = m_s.substr(m_pos + 1, semi - m_pos - 1);
      m_pos = semi + 1;
      if (ref == "lt")
        out += '<';
      else if (ref == "gt")
        out += '>';
      else if (ref == "amp")
        out += '&';
      else if (ref == "quot")
        out += '"';
      else if (ref == "apos")
        out += '\'';
      else if (ref.size() > 1 && ref[0] == '#') {
        // The size test above makes ref[1] valid. For "&#x41;" the digits are "41", read in base
        // 16 as 65, which appends "A"; "&#65;" gives the same in base 10.
        bool hex = ref[1] == 'x';
        std::string_view digits = ref.substr(hex ? 2 : 1);
        unsigned long cp = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
        // from_chars stops at the first character it cannot use, so p must be at the end or "12z"
        // would pass as 12. Zero, surrogates and values above 0x10FFFF are refused before they
        // reach the UTF-8 encoder.
        if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() || cp == 0 ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
          fail("a bad character reference");
        }
        util::appendUtf8(out, static_cast<uint32_t>(cp));
      } else {
        fail("an unknown entity");
      }
    }
    // The stop character is not consumed, and the end of the input also ends the loop, so the
    // caller must check which of the two happened.
    return out;
  }
  std::unique_ptr<Node> element(int depth) {
    // The caller has made sure that m_pos is at "<". On return m_pos is just past the element's
    // end tag, or past "/>".
    if (depth > kMaxDepth) fail("elements nested too deeply");
    if (++m_nodes > kMaxNodes) fail("too many elements");
    ++m_pos;  // "<"
    auto node = std::make_unique<Node>();
    node->name = localName(name());
    for (;;) {
      skipSpace();
      if (end()) fail("unterminated start tag");
      // An empty element has no end tag to look for, so it returns before the content loop with no
      // text and no children.
      if (at("/>")) {
        m_pos += 2;
        return node;
      }
      if (m_s[m_pos] == '>') {
        ++m_pos;
        break;
      }
      std::string key = localName(name());
      skipSpace();
      if (!at("=")) fail("\"=\" expected after an attribute name");
      ++m_pos;
      skipSpace();
      if (end() || (m_s[m_pos] != '"' && m_s[m_pos] != '\'')) fail("a quoted attribute value expected");
      char quote = m_s[m_pos++];
      std::string value = chars(quote);
      // chars() also returns when the input runs out, so without this check the step over the
      // closing quote would move m_pos past the end.
      if (end()) fail("unterminated attribute value");
      ++m_pos;
      node->attrs.emplace_back(std::move(key), std::move(value));
    }
    // Content is told apart by its opening characters, longer marks before the shorter ones they
    // begin with. The bare "<" comes last and means a child element.
    for (;;) {
      if (end()) fail("element <" + node->name + "> is not closed");
      if (at("</")) {
        m_pos += 2;
        std::string closing = localName(name());
        skipSpace();
        if (!at(">")) fail("\">\" expected");
        ++m_pos;
        // Both names have lost their prefix by now, so the comparison is between local names.
        if (closing != node->name) fail("</" + closing + "> closes <" + node->name + ">");
        return node;
      }
      if (at("<!--")) {
        skipPast("-->", "comment");
      } else if (at("<![CDATA[")) {
        // Skips the 9 characters of the opening mark. The section is copied as it stands, so
        // "&amp;" inside it remains five characters.
        m_pos += 9;
        size_t e = m_s.find("]]>", m_pos);
        if (e == std::string_view::npos) fail("unterminated CDATA section");
        node->text += m_s.substr(m_pos, e - m_pos);
        m_pos = e + 3;
      } else if (at("<?")) {
        skipPast("?>", "processing instruction");
      } else if (at("<!")) {
        fail("a declaration inside an element");
      } else if (at("<")) {
        node->children.push_back(element(depth + 1));
      } else {
        node->text += chars('<');
      }
    }
  }

  std::string_view m_s;
  size_t m_pos = 0;
  size_t m_nodes = 0;
};

// Control characters (line breaks above all) would break a settings line.
std::string withoutControls(const std::string& s) {
  // Bytes from 0x80 up are kept, so UTF-8 text passes. The limit of 256 bytes applies after the
  // control characters are gone.
  std::string out;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  }
  return out.substr(0, 256);
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string childText(const Node& n, const char* key) {
  const Node* c = n.child(key);
  return c ? trimmed(c->text) : std::string();
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the placeholder
  // cannot make this loop endless. from must not be empty, since an empty string is found
  // everywhere.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
  return s;
}

struct Server {
  std::string host, user;
  int port = 0;
  transport::TSecurity security = transport::TSecurity::None;
};

// Orders the modes for pickServer(): TLS from the first byte, then an upgrade by STARTTLS, then no
// encryption.
int rank(transport::TSecurity s) {
  switch (s) {
    case transport::TSecurity::ImplicitTls:
      return 2;
    case transport::TSecurity::StartTls:
      return 1;
    default:
      return 0;
  }
}

// The most secure usable server of the type among the elements called tag;
// *problem says why one was unusable when none is.
std::optional<Server> pickServer(const Node& provider, const char* tag, const char* type,
                                 const std::function<std::string(std::string)>& fill, std::string* problem) {
  std::optional<Server> best;
  for (const auto& c : provider.children) {
    // Servers of other types, such as IMAP, are passed over without setting *problem, so a
    // document with only those gets the caller's "names no POP3 server" message.
    if (c->name != tag || c->attr("type") != type) continue;
    Server s;
    s.host = fill(childText(*c, "hostname"));
    std::string port = childText(*c, "port");
    std::string socket = childText(*c, "socketType");
    s.user = withoutControls(fill(childText(*c, "username")));
    // The result is judged below, after the host name. "995" gives 995 with p at the end; "995x"
    // also gives 995 but leaves p before the "x" and is refused.
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), s.port);
    // Checked after the placeholders are filled in, because the address supplies part of the name:
    // "pop.%EMAILDOMAIN%" is not a host name until then.
    if (!isHostName(s.host)) {
      *problem = std::string("the ") + type + " server's host name \"" +
                 withoutControls(s.host.substr(0, 80)) + "\" is not a host name";
      continue;
    }
    if (port.empty() || ec != std::errc() || p != port.data() + port.size() || s.port < 1 || s.port > 65535) {
      *problem = std::string("the ") + type + " server's port \"" + withoutControls(port.substr(0, 20)) +
                 "\" is not a port";
      continue;
    }
    if (socket == "SSL")
      s.security = transport::TSecurity::ImplicitTls;
    else if (socket == "STARTTLS")
      s.security = transport::TSecurity::StartTls;
    else if (socket == "plain")
      s.security = transport::TSecurity::None;
    else {
      *problem = std::string("the ") + type + " server's socketType \"" +
                 withoutControls(socket.substr(0, 20)) + "\" is unknown";
      continue;
    }
    // Only a strictly higher rank replaces the choice, so among equals the first one listed wins.
    // *problem may be set even when a server is returned.
    if (!best || rank(s.security) > rank(best->security)) best = s;
  }
  return best;
}

}  // namespace

bool parseAutoconfigDocument(std::string_view xml, const std::string& emailAddress, FoundServers* out,
                             std::string* error) {
  if (xml.size() > kMaxDocument) {
    *error = "the document is too large";
    return false;
  }
  std::string why;
  // The nodes hold copies of their strings, so the tree outlives this temporary Reader.
  auto root = Reader(xml).document(&why);
  if (!root) {
    *error = why;
    return false;
  }
  if (root->name != "clientConfig") {
    *error = "the document is not a clientConfig document (root <" + root->name.substr(0, 40) + ">)";
    return false;
  }
  // Only the first emailProvider is looked at. provider points into the tree, so root must stay
  // alive until the last field is read.
  const Node* provider = root->child("emailProvider");
  if (!provider) {
    *error = "the document has no emailProvider";
    return false;
  }
  size_t at = emailAddress.rfind('@');
  std::string local = at == std::string::npos ? emailAddress : emailAddress.substr(0, at);
  std::string domain = at == std::string::npos ? std::string() : emailAddress.substr(at + 1);
  auto fill = [&](std::string s) {
    s = replaceAll(std::move(s), "%EMAILADDRESS%", emailAddress);
    s = replaceAll(std::move(s), "%EMAILLOCALPART%", local);
    return replaceAll(std::move(s), "%EMAILDOMAIN%", domain);
  };
  std::string problem;
  auto pop = pickServer(*provider, "incomingServer", "pop3", fill, &problem);
  if (!pop) {
    *error = problem.empty() ? "the document names no POP3 server" : problem;
    return false;
  }
  // An unusable POP3 entry may have left a message even though another was chosen; it must not be
  // reported as the SMTP failure.
  problem.clear();
  auto smtp = pickServer(*provider, "outgoingServer", "smtp", fill, &problem);
  if (!smtp) {
    *error = problem.empty() ? "the document names no SMTP server" : problem;
    return false;
  }
  // Nothing is written to *out until both servers are known, so a failed parse leaves it as it
  // was. by and where are not set here and remain the caller's to fill in.
  out->pop3Host = pop->host;
  out->pop3Port = pop->port;
  out->pop3Security = pop->security;
  out->smtpHost = smtp->host;
  out->smtpPort = smtp->port;
  out->smtpSecurity = smtp->security;
  out->userName = pop->user.empty() ? emailAddress : pop->user;
  // SMTP falls back to the POP3 log-in name, not straight to the address: with "jo" for POP3 and
  // none for SMTP, both become "jo".
  out->smtpUserName = smtp->user.empty() ? out->userName : smtp->user;
  out->providerName = withoutControls(childText(*provider, "displayName"));
  return true;
}

}  // namespace parlivo::mailops
