// The readers of what a provider's servers send during automatic set-up:
// configuration documents and DNS SRV replies.
#include <gtest/gtest.h>

#include "core/mailops/autoconfig.h"

using namespace parlivo;
using namespace parlivo::mailops;
using transport::TSecurity;

namespace {

// Wraps server elements in an otherwise valid document, so a test supplies only the part it is
// about. The head can be replaced, for instance by a byte-order mark, and the escaped ampersand in
// the display name makes each successful parse decode an entity.
std::string doc(const std::string& servers, const std::string& head = "<?xml version=\"1.0\"?>\n") {
  return head +
         "<clientConfig version=\"1.1\">\n <emailProvider id=\"example.test\">\n"
         "  <domain>example.test</domain>\n  <displayName>Example &amp; Co</displayName>\n" +
         servers + " </emailProvider>\n</clientConfig>\n";
}

// The order matters: an IMAP server that must be passed over, then POP3 with STARTTLS, then POP3
// with implicit TLS. A reader that takes the first server, or the first POP3 server, picks the
// wrong one. The last host name is padded with spaces that have to be trimmed.
const char* kPop =
    "  <incomingServer type=\"imap\"><hostname>imap.example.test</hostname><port>993</port>"
    "<socketType>SSL</socketType></incomingServer>\n"
    "  <incomingServer type=\"pop3\"><hostname>pop.example.test</hostname><port>110</port>"
    "<socketType>STARTTLS</socketType><username>%EMAILLOCALPART%</username></incomingServer>\n"
    "  <incomingServer type=\"pop3\">\n   <hostname> pop3s.example.test </hostname>\n   <port>995</port>\n"
    "   <socketType>SSL</socketType>\n   <username>%EMAILLOCALPART%</username>\n"
    "   <authentication>password-cleartext</authentication>\n  </incomingServer>\n";
// Placeholders stand both inside a host name and as a whole user name, so they must be replaced in
// either place.
const char* kSmtp =
    "  <outgoingServer type=\"smtp\"><hostname>smtp.%EMAILDOMAIN%</hostname><port>587</port>"
    "<socketType>STARTTLS</socketType><username>%EMAILADDRESS%</username></outgoingServer>\n";

TEST(AutoconfigDocument, ReadsThePop3AndSmtpServersPreferringEncryption) {
  FoundServers f;
  std::string error;
  ASSERT_TRUE(parseAutoconfigDocument(doc(std::string(kPop) + kSmtp), "ann@example.test", &f, &error))
      << error;
  // The implicit TLS server wins although the STARTTLS one is listed before it.
  EXPECT_EQ(f.pop3Host, "pop3s.example.test");
  EXPECT_EQ(f.pop3Port, 995);
  EXPECT_EQ(f.pop3Security, TSecurity::ImplicitTls);
  EXPECT_EQ(f.smtpHost, "smtp.example.test");
  EXPECT_EQ(f.smtpPort, 587);
  EXPECT_EQ(f.smtpSecurity, TSecurity::StartTls);
  // The two servers ask for different user names. The result follows the chosen POP3 server's
  // %EMAILLOCALPART%, "ann", and not the SMTP server's full address.
  EXPECT_EQ(f.userName, "ann");
  EXPECT_EQ(f.providerName, "Example & Co");
}

TEST(AutoconfigDocument, AcceptsTheOrdinaryVariantsOfXml) {
  // A byte-order mark, comments, CDATA, character references, single quotes, CR LF.
  std::string servers =
      "<!-- ours --><incomingServer type='pop3'><hostname><![CDATA[pop.example.test]]></hostname>"
      "<port>&#57;&#x39;5</port><socketType>SSL</socketType></incomingServer>\r\n"
      "<outgoingServer type=\"smtp\"><hostname>smtp.example.test</hostname><port>465</port>"
      "<socketType>SSL</socketType><username/></outgoingServer>";
  FoundServers f;
  std::string error;
  ASSERT_TRUE(parseAutoconfigDocument(doc(servers, "\xEF\xBB\xBF"), "ann@example.test", &f, &error)) << error;
  // "&#57;" and "&#x39;" are both the digit 9, in decimal and hexadecimal, so with the literal 5
  // the text reads 995.
  EXPECT_EQ(f.pop3Port, 995);
  EXPECT_EQ(f.pop3Host, "pop.example.test");
  EXPECT_EQ(f.userName, "ann@example.test");  // no user name given: the whole address
}

// Every damaged or unusable document is refused with a reason, never read half.
TEST(AutoconfigDocument, RefusesDamagedAndUnusableDocuments) {
  // Complete and acceptable by itself, so a case built on it is refused for the damage added to it
  // and not for a missing server.
  const std::string good = std::string(kPop) + kSmtp;
  struct Case {
    const char* what;
    std::string xml;
    // Only a fragment of the expected message; it shows that the document was refused for the
    // intended reason and not by some earlier check.
    const char* reason;
  } cases[] = {
      {"empty", "", "no root element"},
      {"cut short in a tag", doc(good).substr(0, 200), "unterminated start tag"},
      {"cut short between tags", doc(good).substr(0, doc(good).find(" </emailProvider>")), "is not closed"},
      {"wrong closing tag", doc(good + "<port>1</prt>"), "closes"},
      {"text after the root", doc(good) + "<more/>", "after the root"},
      {"entity declarations", "<!DOCTYPE x [<!ENTITY a \"b\">]>" + doc(good), "document type"},
      {"unknown entity", doc(good + "<x>&bomb;</x>"), "unknown entity"},
      {"bad character reference", doc(good + "<x>&#0;</x>"), "character reference"},
      {"not clientConfig", "<html><body>Not found</body></html>", "not a clientConfig"},
      {"no emailProvider", "<clientConfig/>", "no emailProvider"},
      {"IMAP only", doc(std::string(kSmtp)), "no POP3 server"},
      {"no SMTP", doc(std::string(kPop)), "no SMTP server"},
      {"host name with a line break",
       doc("<incomingServer type=\"pop3\"><hostname>pop.x.test&#10;Password=1</hostname><port>995</port>"
           "<socketType>SSL</socketType></incomingServer>" +
           std::string(kSmtp)),
       "not a host name"},
      {"port with a terminal escape",
       doc("<incomingServer type=\"pop3\"><hostname>pop.x.test</hostname><port>&#27;[2J</port>"
           "<socketType>SSL</socketType></incomingServer>" +
           std::string(kSmtp)),
       "not a port"},
      {"port out of range",
       doc("<incomingServer type=\"pop3\"><hostname>pop.x.test</hostname><port>99999</port>"
           "<socketType>SSL</socketType></incomingServer>" +
           std::string(kSmtp)),
       "not a port"},
      {"unknown socket type",
       doc("<incomingServer type=\"pop3\"><hostname>pop.x.test</hostname><port>995</port>"
           "<socketType>TLS</socketType></incomingServer>" +
           std::string(kSmtp)),
       "socketType"},
      {"deep nesting",
       [] {
         std::string s;
         // The 200 elements are never closed, yet the expected reason is the depth and not the
         // missing end tags, so the limit has to act while tags are still being opened.
         for (int i = 0; i < 200; ++i) s += "<a>";
         return s;
       }(),
       "nested too deeply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FoundServers f;
    std::string error;
    EXPECT_FALSE(parseAutoconfigDocument(c.xml, "ann@example.test", &f, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // The reason reaches a terminal: no control character of the document gets into it.
    EXPECT_EQ(error.find_first_of("\r\n\x1b"), std::string::npos) << error;
  }
}

TEST(AutoconfigDocument, ControlCharactersNeverReachTheUserName) {
  std::string servers =
      "<incomingServer "
      "type=\"pop3\"><hostname>pop.x.test</hostname><port>995</port><socketType>SSL</socketType>"
      "<username>ann&#13;&#10;[Other]</username></incomingServer>" +
      std::string(kSmtp);
  FoundServers f;
  std::string error;
  // Decoding turns the references into CR and LF, which are dropped here, whereas a line break in
  // a host name makes the whole document fail. If they were kept, "[Other]" would begin a line of
  // its own, which in an INI file looks like a section header.
  ASSERT_TRUE(parseAutoconfigDocument(doc(servers), "ann@x.test", &f, &error)) << error;
  EXPECT_EQ(f.userName, "ann[Other]");
}

// --- DNS ---

std::string u16(int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
// Encodes a dotted name as DNS labels, each preceded by its length and the whole ended by a zero
// byte: "a.test" becomes 1, "a", 4, "test", 0. Lengths are not checked, so callers must keep
// labels to 63 bytes.
std::string name(const std::string& dotted) {
  std::string out;
  size_t start = 0;
  while (start < dotted.size()) {
    size_t dot = dotted.find('.', start);
    if (dot == std::string::npos) dot = dotted.size();
    out += static_cast<char>(dot - start);
    out += dotted.substr(start, dot - start);
    start = dot + 1;
  }
  // Appends the zero as a char; the string literal "\0" would be taken as an empty C string and
  // add nothing.
  return out + '\0';
}
// Builds one SRV record of class IN. The owner and target are taken already encoded, so a test can
// pass compressed or broken names, while the data length is computed from the real data.
std::string srv(const std::string& owner, int prio, int weight, int port, const std::string& target) {
  std::string rdata = u16(prio) + u16(weight) + u16(port) + target;
  // The explicit length 4 keeps the leading zero bytes of the time to live; without it the string
  // would end at the first one.
  return owner + u16(33) + u16(1) + std::string("\0\0\x0e\x10", 4) + u16(static_cast<int>(rdata.size())) +
         rdata;
}
// A reply to buildSrvQuery(q, id) with answers appended.
std::string reply(const std::string& q, unsigned short id, int count, const std::string& answers,
                  int rcode = 0) {
  std::string query = buildSrvQuery(q, id);
  std::string r = query;
  // Sets the bit that marks a reply; a message that still has it clear is a query and is refused.
  r[2] = static_cast<char>(0x81);
  // The low four bits carry the result code: 0 is success, 2 a server failure, 3 "no such name".
  r[3] = static_cast<char>(0x80 | rcode);
  // Bytes 6 and 7 hold the answer count. It is passed separately from the answers so that a test
  // can claim more records than it appends.
  r.replace(6, 2, u16(count));
  return r + answers;
}

TEST(SrvReply, ReadsRecordsWithCompressedNames) {
  const std::string q = "_pop3s._tcp.example.test";
  // 0xC00C points at the question's name; the second target compresses its tail.
  std::string answers = srv(std::string("\xC0\x0C", 2), 10, 5, 995, name("pop.example.test")) +
                        srv(std::string("\xC0\x0C", 2), 20, 0, 1995, std::string("\x04pop2\xC0\x13", 7));
  std::vector<SrvRecord> records;
  std::string error;
  ASSERT_TRUE(parseSrvReply(reply(q, 0x1234, 2, answers), 0x1234, &records, &error)) << error;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].target, "pop.example.test");
  EXPECT_EQ(records[0].port, 995);
  EXPECT_EQ(records[0].priority, 10);
  // The header takes 12 bytes and the label "_pop3s" with its length byte 7 more, so 0xC013 points
  // at offset 19, where "_tcp" begins. The target is therefore "pop2" followed by the rest of the
  // question's name.
  EXPECT_EQ(records[1].target, "pop2._tcp.example.test");
  // "No such name" is an empty answer, not a failure.
  EXPECT_TRUE(parseSrvReply(reply(q, 7, 0, "", 3), 7, &records, &error));
  // The vector still held the two records of the previous call, so parsing must clear it and not
  // merely append.
  EXPECT_TRUE(records.empty());
}

TEST(SrvReply, RefusesDamagedOrForeignReplies) {
  const std::string q = "_submission._tcp.example.test";
  const std::string ok = srv(std::string("\xC0\x0C", 2), 0, 0, 587, name("smtp.example.test"));
  std::string selfPointer = reply(q, 1, 1, "");
  // The size before appending is the offset at which the pointer lands, so it refers to itself; a
  // reader that follows pointers without a limit would never finish.
  selfPointer += std::string("\xC0", 1) + static_cast<char>(selfPointer.size());  // points at itself
  selfPointer += u16(33) + u16(1) + std::string(4, '\0') + u16(0);
  // The cases each break one thing a reader might trust: the id, the reply bit, the result code,
  // the answer count, a name pointer or the data length. In the last case the length is 3, while
  // priority, weight and port alone need 6 bytes.
  struct Case {
    const char* what;
    std::string bytes;
    unsigned short id;
  } cases[] = {
      {"too short", "\x00\x01\x81", 1},
      {"another id", reply(q, 2, 1, ok), 1},
      {"a query, not a reply", buildSrvQuery(q, 1), 1},
      {"server failure", reply(q, 1, 0, "", 2), 1},
      {"answer cut short", reply(q, 1, 1, ok.substr(0, ok.size() - 4)), 1},
      {"more answers than present", reply(q, 1, 2, ok), 1},
      {"pointer loop", selfPointer, 1},
      {"forward pointer", reply(q, 1, 1, srv(std::string("\xC0\xFF", 2), 0, 0, 1, name("a.test"))), 1},
      {"record too short",
       reply(q, 1, 1, std::string("\xC0\x0C", 2) + u16(33) + u16(1) + std::string(4, '\0') + u16(3) + "abc"),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SrvRecord> records;
    std::string error;
    EXPECT_FALSE(parseSrvReply(c.bytes, c.id, &records, &error));
    EXPECT_FALSE(error.empty());
  }
}

// --- web answers ---

TEST(HttpAnswer, ReadsStatusBodyAndRedirect) {
  HttpAnswer a;
  std::string error;
  // The body starts after the first blank line; the later blank line belongs to it and must not
  // cut it short.
  ASSERT_TRUE(
      parseHttpAnswer("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<x/>\r\n\r\nmore", &a, &error))
      << error;
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "<x/>\r\n\r\nmore");
  EXPECT_EQ(a.location, "");
  // Bare LF line ends are accepted and header names match in any case. The line "X: location: no"
  // must not count, since a header's name ends at its first colon. The answer object is reused, so
  // values of the first reply may not linger.
  ASSERT_TRUE(
      parseHttpAnswer("HTTP/1.1 302 Found\nX: location: no\nLOCATION:  https://b.test/c\n\n", &a, &error));
  EXPECT_EQ(a.status, 302);
  EXPECT_EQ(a.location, "https://b.test/c");
  // Among these are a status line without the blank line that ends the headers, a status that is
  // not a number and one that is absent.
  for (const char* bad : {"", "<html>", "HTTP/1.0 200 OK", "HTTP/1.0 2x0 OK\r\n\r\n", "HTTP/1.0\r\n\r\n",
                          "SMTP/1.0 200 OK\r\n\r\n"}) {
    EXPECT_FALSE(parseHttpAnswer(bad, &a, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(WebAddress, AcceptsOnlyHttpAddressesSafeToRequest) {
  WebAddress w;
  ASSERT_TRUE(parseWebAddress("https://Auto.Example.test:8443/mail/config-v1.1.xml?x=1", &w));
  EXPECT_TRUE(w.tls);
  // The host is put in lower case, while the path keeps its query string, as both go into the
  // request.
  EXPECT_EQ(w.host, "auto.example.test");
  EXPECT_EQ(w.port, 8443);
  EXPECT_EQ(w.path, "/mail/config-v1.1.xml?x=1");
  EXPECT_EQ(w.text(), "https://auto.example.test:8443/mail/config-v1.1.xml?x=1");
  // With neither port nor path given, the scheme supplies port 80 and the path becomes "/".
  ASSERT_TRUE(parseWebAddress("http://a.test", &w));
  EXPECT_FALSE(w.tls);
  EXPECT_EQ(w.port, 80);
  EXPECT_EQ(w.path, "/");
  // Spaces and line breaks would end up in the request itself, where CR LF starts a new header
  // line. User names, IPv6 literals, relative paths and ports outside 1 to 65535 are refused as
  // well.
  for (const char* bad : {"", "/relative/path", "ftp://a.test/x", "https://", "https://a.test:0/",
                          "https://a.test:99999/", "https://a b.test/", "https://a.test/x y",
                          "https://a.test/x\r\nHost: evil.test", "https://user@a.test/", "https://[::1]/"}) {
    EXPECT_FALSE(parseWebAddress(bad, &w)) << bad;
  }
}

TEST(AutoconfigNames, AddressDomainsAndHostNames) {
  EXPECT_EQ(addressDomain("Ann@Example.TEST"), "example.test");
  // The last "@" separates the domain, so "a@b" is the local part here.
  EXPECT_EQ(addressDomain("a@b@example.test"), "example.test");
  // A domain needs at least two labels, none of them empty, and none may begin or end with a
  // hyphen or contain an underscore. A refusal is an empty string, not an error.
  for (const char* bad :
       {"", "ann", "@example.test", "ann@", "ann@localhost", "ann@exa mple.test", "ann@example..test",
        "ann@-x.test", "ann@x-.test", "ann@example.test/x", "ann@_srv.test"}) {
    EXPECT_EQ(addressDomain(bad), "") << bad;
  }
  EXPECT_TRUE(isHostName("pop.example.test"));
  EXPECT_FALSE(isHostName("pop.example.test\r\n"));
  // A DNS label holds at most 63 characters, so 64 is the first length to be refused.
  EXPECT_FALSE(isHostName(std::string(64, 'a') + ".test"));
}

}  // namespace
