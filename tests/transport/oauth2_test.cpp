// The OAuth2 pieces of the transport: the readers of outside bytes (JSON,
// HTTP replies, the browser's redirect request), PKCE and the SASL
// responses against their RFC examples, and the POP3 and SMTP AUTH
// dialogues with scripted servers (mechanism choice, initial response,
// one refresh on a refused token, never a loop, masked transcripts).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/transport/oauth2_flow.h"
#include "core/transport/oauth2_http.h"
#include "core/transport/oauth2_json.h"
#include "core/transport/sasl_oauth.h"
#include "core/transport/transport_text.h"
#include "core/transport/wyb_pop.h"
#include "core/transport/wyb_smtp.h"
#include "tests/transport/script_server.h"

namespace oa = parlivo::transport::oauth2;
namespace sasl = parlivo::transport::sasl;
using parlivo::testing::ScriptPeer;
using parlivo::testing::ScriptServer;
using parlivo::transport::base64Line;
using parlivo::transport::TWybPOP;
using parlivo::transport::TWybSMTP;

// ---- JSON -------------------------------------------------------------------

struct JsonCase {
  // Becomes the suffix of the generated test name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  const char* name;
  const char* text;
  bool ok;
  // Null means that only acceptance is checked and no member is looked up; the refused rows use
  // it, and so does nested_not_flat.
  const char* key;
  // Expected text of the member. Numbers and literals are compared as text too: 3599 is read as
  // "3599", true as "true", and -1.5e+3 keeps its exact spelling.
  const char* value;
};

class JsonReader : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonReader, ReadsFlatMembersAndRefusesMalformedText) {
  const JsonCase& c = GetParam();
  auto m = oa::parseJsonObject(c.text);
  // An ASSERT, because the lookups below dereference m, which holds nothing when the parse failed.
  ASSERT_EQ(m.has_value(), c.ok) << c.text;
  if (c.ok && c.key) {
    ASSERT_TRUE(m->count(c.key)) << c.text;
    EXPECT_EQ(m->at(c.key), c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReader,
    ::testing::Values(
        JsonCase{"token", R"({"access_token":"ya29.a0","expires_in":3599,"token_type":"Bearer"})", true,
                 "expires_in", "3599"},
        JsonCase{"escapes", R"({"e":"a\"b\\c\/d\u00e9\ud83d\ude00"})", true, "e",
                 "a\"b\\c/d\xc3\xa9\xf0\x9f\x98\x80"},
        JsonCase{"nested_skipped", R"( {"a":{"b":[1,2,{"c":null}]},"d":true} )", true, "d", "true"},
        JsonCase{"nested_not_flat", R"({"a":{"b":1}})", true, nullptr, nullptr},
        JsonCase{"negative_exponent", R"({"n":-1.5e+3})", true, "n", "-1.5e+3"},
        JsonCase{"duplicate_last_wins", R"({"s":"a","s":"b"})", true, "s", "b"},
        JsonCase{"trailing_garbage", R"({"a":1} x)", false, nullptr, nullptr},
        JsonCase{"trailing_comma", R"({"a":1,})", false, nullptr, nullptr},
        JsonCase{"not_object", R"(["a"])", false, nullptr, nullptr},
        JsonCase{"empty", "", false, nullptr, nullptr},
        JsonCase{"control_in_string", "{\"a\":\"x\ny\"}", false, nullptr, nullptr},
        JsonCase{"lone_surrogate", R"({"a":"\udc00"})", false, nullptr, nullptr},
        JsonCase{"leading_zero", R"({"a":01})", false, nullptr, nullptr},
        JsonCase{"unterminated", R"({"a":"b)", false, nullptr, nullptr},
        JsonCase{"bad_escape", R"({"a":"\q"})", false, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The 100000 brackets are never closed, so the text is malformed in any case; the point is that
// the answer comes back at all. A reader that recursed once per bracket without a limit could
// overflow the stack first. The second text keeps the limit from being set too low: 20 nested
// arrays must still pass, with a further member after them.
TEST(JsonReaderDepth, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  std::string deep = "{\"a\":";
  for (int i = 0; i < 100000; ++i) deep += "[";
  EXPECT_FALSE(oa::parseJsonObject(deep).has_value());
  std::string ok = "{\"a\":" + std::string(20, '[') + std::string(20, ']') + ",\"b\":\"c\"}";
  ASSERT_TRUE(oa::parseJsonObject(ok).has_value());
}

// ---- HTTP replies and URLs ------------------------------------------------------

TEST(HttpReply, FramedByLengthChunksOrTheClose) {
  // Content-Length 2 ends the body after {} and the trailing xx is dropped. The header name is
  // looked up in lower case below although the reply spells it Content-Type. The null second
  // argument means the caller wants no reason text.
  auto r = oa::parseHttpResponse(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}xx", nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{}");
  EXPECT_EQ(r->headers.at("content-type"), "application/json");

  // The first chunk has size 3 and an extension, ;x=y, which is skipped; it gives {"a and the
  // second, of size 4, gives ":1}, joined to {"a":1}. A 400 still parses as a reply, since a token
  // server sends its error object with such a status.
  r = oa::parseHttpResponse(
      "HTTP/1.1 400 Bad Request\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\n{\"a\r\n"
      "4\r\n\":1}\r\n0\r\n\r\n",
      nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "{\"a\":1}");

  // Neither a length nor chunks, so all that follows the blank line is the body. The lines here
  // end in a bare LF, which the reader must accept as well as CRLF.
  r = oa::parseHttpResponse("HTTP/1.0 200 OK\nServer: x\n\nbody until close", nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "body until close");
}

// Each row breaks one rule and pins the exact reason. In the early-end row the chunk announces
// ffffff, or 16777215 bytes, and two follow, so the size must be held against the bytes present
// before it is used.
TEST(HttpReply, MalformedRepliesSayWhy) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SMTP 220 hello\r\n\r\n", "the reply is not HTTP/1.x"},
      {"HTTP/1.1 2x0 OK\r\n\r\n", "the reply is not HTTP/1.x"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", "the reply ends before its Content-Length"},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "Content-Length is not a number"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n",
       "the reply uses a transfer coding other than chunked"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "a chunk size is not a number"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffff\r\nab", "the chunked body ends early"},
      {"HTTP/1.1 200 OK\r\nno colon here\r\n\r\n", "a header line has no name"},
      {"HTTP/1.1 200 OK\r\nA: b\r\n", "the reply's header does not end"},
  };
  for (const auto& [raw, why] : cases) {
    // Fresh for each row, so a reason left by the row before cannot satisfy the comparison.
    std::string got;
    EXPECT_FALSE(oa::parseHttpResponse(raw, &got)) << raw;
    EXPECT_EQ(got, why) << raw;
  }
}

TEST(HttpsUrl, OnlyHttpsEndpointsAreTaken) {
  auto u = oa::parseHttpsUrl("https://login.example.com:8443/o/token?x=1", nullptr);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host, "login.example.com");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->target, "/o/token?x=1");
  // The scheme is matched without regard to case, the brackets of an IPv6 address are not part of
  // the host, and a missing port means 443.
  u = oa::parseHttpsUrl("HTTPS://[::1]/t", nullptr);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host, "::1");
  EXPECT_EQ(u->port, 443);
  // A colon with nothing after it is refused like port 0 and does not fall back to 443; the
  // default applies only when the colon is missing too.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"http://login.example.com/token", "the address does not start with https://"},
      {"https://user@login.example.com/", "the address names a user"},
      {"https://login.example.com:0/", "the port is not a number from 1 to 65535"},
      {"https://login.example.com:/", "the port is not a number from 1 to 65535"},
      {"https:///token", "the address names no host"},
      {"https://a.example/t#frag", "the address holds a fragment (#)"},
      {"https://a.example/t x", "the address holds a blank or a character that is not plain ASCII"},
  };
  for (const auto& [url, why] : refused) {
    std::string got;
    EXPECT_FALSE(oa::parseHttpsUrl(url, &got)) << url;
    EXPECT_EQ(got, why) << url;
  }
  // The fields are, in order, the authorization address, the token address, the scope and the
  // client id, then one left empty here. The first address is good, so the message must name the
  // token address, and it wraps the reason from parseHttpsUrl in a full sentence.
  oa::Endpoints e{"https://a.example/auth", "http://a.example/token", "mail", "id", ""};
  EXPECT_EQ(oa::endpointsProblem(e),
            "The token address cannot be used: the address does not start with https://.");
}

// ---- PKCE, state and the authorization URL ---------------------------------------

TEST(Pkce, S256MatchesTheRfcExampleAndVerifiersAreFresh) {
  // RFC 7636 appendix B.
  EXPECT_EQ(oa::pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // Two are made to show that the verifier is not a constant. 43 characters is the shortest length
  // PKCE permits, and the character set checked below is the one it allows.
  const oa::Pkce a = oa::makePkce(), b = oa::makePkce();
  EXPECT_EQ(a.verifier.size(), 43u);
  EXPECT_EQ(
      a.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
      std::string::npos);
  EXPECT_NE(a.verifier, b.verifier);
  // The challenge sent with the authorization request has to derive from the verifier sent later
  // with the code; if the two drifted apart, the provider would refuse the exchange.
  EXPECT_EQ(a.challenge, oa::pkceChallenge(a.verifier));
}

TEST(AuthorizationUrl, CarriesEveryParameterEncoded) {
  oa::Endpoints e{"https://a.example/auth?tenant=x", "https://a.example/token", "mail offline", "my id", ""};
  // The address already has a query, so the parameters are appended with & and not with a second
  // question mark. Blanks become %20, not a plus sign, and the redirect address is encoded whole:
  // its colons and slashes turn into %3A and %2F.
  const std::string url = oa::authorizationUrl(e, "http://127.0.0.1:5000/", "st", "ch", "joe@example.org");
  EXPECT_EQ(url,
            "https://a.example/"
            "auth?tenant=x&response_type=code&client_id=my%20id&redirect_uri=http%3A%2F%2F127.0.0.1"
            "%3A5000%2F&scope=mail%20offline&state=st&code_challenge=ch&code_challenge_method=S256&login_"
            "hint=joe%40"
            "example.org&access_type=offline");
}

TEST(RedirectRequest, ParsesTheQueryAndRefusesAmbiguity) {
  // Decoding must follow the split at & and =. Here %2F gives a slash and the plus sign a blank,
  // so a%2Fb+c is read as "a/b c".
  auto r = oa::parseRedirectRequest("GET /?code=a%2Fb+c&state=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "GET");
  EXPECT_EQ(r->path, "/");
  EXPECT_EQ(r->query.at("code"), "a/b c");
  EXPECT_EQ(r->query.at("state"), "xyz");
  // In order: a repeated parameter, where either value could be meant; a target without a leading
  // slash; a method in lower case; another protocol; a missing version; and a request line that
  // never ends.
  for (const char* bad : {"GET /?state=a&state=b HTTP/1.1\r\n\r\n", "GET noslash HTTP/1.1\r\n\r\n",
                          "get / HTTP/1.1\r\n\r\n", "GET / SPDY/3\r\n\r\n", "GET /\r\n\r\n", "no line end"})
    EXPECT_FALSE(oa::parseRedirectRequest(bad)) << bad;
}

// The browser side of the redirect: one request to the listener.
std::string browse(int port, const std::string& target) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The returned text is no HTTP status line, so a failed connection shows up as a readable
  // mismatch in the tests that compare the reply.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "connect failed";
  }
  const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  (void)!::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[4096];
  // Reads until the peer closes or an error comes, without looking at any length. The listener
  // therefore has to close each connection after its answer, or this thread would hang and the
  // join in the test with it.
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // Only the status line is kept. Without a CRLF, find gives npos and substr returns all that was
  // read, which may be empty.
  return reply.substr(0, reply.find("\r\n"));
}

TEST(RedirectListenerTest, TakesTheCodeOfItsOwnStateOnly) {
  {
    oa::RedirectListener l;
    EXPECT_EQ(l.redirectUri(), "http://127.0.0.1:" + std::to_string(l.port()) + "/");
    std::vector<std::string> replies;
    // The browser needs its own thread because waitForCode blocks this one. It may connect before
    // the wait begins, so the listener must be accepting connections from its construction on. The
    // favicon request must get its 404 without ending the wait; the code arrives with the second
    // request.
    std::thread browser([&] {
      replies.push_back(browse(l.port(), "/favicon.ico"));
      replies.push_back(browse(l.port(), "/?code=the-code&state=s1"));
    });
    EXPECT_EQ(l.waitForCode("s1", 10, {}), "the-code");
    // replies is filled by the other thread, so it may be read only after the join.
    browser.join();
    EXPECT_EQ(replies, (std::vector<std::string>{"HTTP/1.1 404 Not Found", "HTTP/1.1 200 OK"}));
  }
  {
    oa::RedirectListener l;
    std::string reply;
    // A code with a foreign state must end the wait with an error and not be skipped like the
    // favicon. The browser still gets an answer, a 400.
    std::thread browser([&] { reply = browse(l.port(), "/?code=forged&state=other"); });
    try {
      l.waitForCode("s1", 10, {});
      ADD_FAILURE() << "a redirect with another state was taken";
    } catch (const oa::EOAuth2Error& e) {
      EXPECT_EQ(e.kind(), oa::FailureKind::StateMismatch);
      EXPECT_STREQ(
          e.what(),
          "The sign-in was refused: the provider's answer does not belong to this sign-in (its state value "
          "differs).");
    }
    browser.join();
    EXPECT_EQ(reply, "HTTP/1.1 400 Bad Request");
  }
  {
    oa::RedirectListener l;
    // The state matches, so this is a true answer from the provider: the user declined. It has to
    // be told apart from StateMismatch, hence the check of the kind.
    std::thread browser([&] { browse(l.port(), "/?error=access_denied&state=s1"); });
    try {
      l.waitForCode("s1", 10, {});
      ADD_FAILURE() << "a declined sign-in gave a code";
    } catch (const oa::EOAuth2Error& e) {
      EXPECT_EQ(e.kind(), oa::FailureKind::Cancelled);
    }
    browser.join();
  }
}

TEST(TokenReply, ReadsGrantsAndErrors) {
  // Three parts joined by dots, the last one empty. The middle part carries the JSON object from
  // which the email is read.
  const std::string id = "eyJhbGciOiJub25lIn0." + oa::base64Url(R"({"email":"joe@example.org"})") + ".";
  // The last argument is the current time, passed in so that the result is fixed: 1000 plus an
  // expires_in of 3600 gives the expiry 4600. The token type is matched without regard to case, as
  // "bearer" here shows.
  oa::TokenSet t = oa::readTokenReply(
      200,
      R"({"access_token":"AT","token_type":"bearer","expires_in":3600,"refresh_token":"RT","id_token":")" +
          id + "\"}",
      1000);
  EXPECT_EQ(t.accessToken, "AT");
  EXPECT_EQ(t.refreshToken, "RT");
  EXPECT_EQ(t.expiresAt, 4600);
  EXPECT_EQ(t.idTokenEmail, "joe@example.org");

  struct Bad {
    int status;
    const char* body;
    // Tells the caller how to react: SignInNeeded calls for a new sign-in, Refused is a definite
    // no from the server, and Network covers replies that could not be used.
    oa::FailureKind kind;
    const char* text;
  };
  // For invalid_grant the provider's description is left out of the message. For invalid_client it
  // is shown, but with control characters removed: the JSON escape in no\nsuch decodes to a
  // newline, and the text reads "nosuch".
  const Bad bad[] = {
      {400, R"({"error":"invalid_grant","error_description":"revoked"})", oa::FailureKind::SignInNeeded,
       "The provider no longer accepts this sign-in (invalid_grant)."},
      {401, "{\"error\":\"invalid_client\",\"error_description\":\"no\\nsuch\"}", oa::FailureKind::Refused,
       "The token server refused the request (invalid_client): nosuch."},
      {500, "<html>", oa::FailureKind::Network, "The token server's reply (HTTP 500) is not a JSON object."},
      {200, R"({"token_type":"Bearer"})", oa::FailureKind::Network,
       "The token server's reply holds no access token."},
      {200, R"({"access_token":"x","token_type":"mac"})", oa::FailureKind::Network,
       "The token server issued a token of a kind Parlivo cannot use."},
  };
  for (const auto& b : bad) {
    try {
      oa::readTokenReply(b.status, b.body, 0);
      ADD_FAILURE() << b.body;
    } catch (const oa::EOAuth2Error& e) {
      EXPECT_EQ(e.kind(), b.kind) << b.body;
      EXPECT_STREQ(e.what(), b.text);
    }
  }
}

// ---- SASL ---------------------------------------------------------------------------

TEST(SaslOAuth, ResponsesMatchTheRfcAndProviderForms) {
  // RFC 7628 section 4.1.
  EXPECT_EQ(sasl::oauthBearerResponse("user@example.com", "server.example.com", 143,
                                      "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg=="),
            std::string("n,a=user@example.com,\x01host=server.example.com\x01port=143\x01"
                        "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01"));
  // A comma ends the user field and an equals sign starts an escape, so inside a name they are
  // written =2C and =3D. The first 14 characters are n,a= (4), the escaped name (9) and the
  // closing comma.
  EXPECT_EQ(sasl::oauthBearerResponse("a,b=c", "h", 1, "t").substr(0, 14), "n,a=a=2Cb=3Dc,");
  // The expected literals are split after \x01 because the a of auth is a hex digit and would
  // otherwise be taken into the escape.
  EXPECT_EQ(sasl::xoauth2Response("someuser@example.com", "ya29.vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg"),
            std::string("user=someuser@example.com\x01"
                        "auth=Bearer ya29.vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg\x01\x01"));
  // OAUTHBEARER wins although it is listed last: the choice follows the client's preference, not
  // the server's order.
  EXPECT_EQ(sasl::chooseMechanism({"PLAIN", "xoauth2", "OAUTHBEARER"}), sasl::Mechanism::OAuthBearer);
  EXPECT_EQ(sasl::chooseMechanism({"PLAIN", "XOAUTH2"}), sasl::Mechanism::XOAuth2);
  EXPECT_EQ(sasl::chooseMechanism({"PLAIN", "LOGIN"}), sasl::Mechanism::None);
  // Dovecot's report for XOAUTH2, RFC 7628's for OAUTHBEARER, and text that is no report.
  EXPECT_EQ(
      sasl::challengeErrorStatus("eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIiwic2NvcGUiOiJtYWlsIn0="),
      "401");
  EXPECT_EQ(sasl::challengeErrorStatus(base64Line(R"({"status":"invalid_token"})")), "invalid_token");
  // Valid base64 but not JSON, while the next line is not even base64. Both give an empty status
  // and no exception, since servers may put any text into a challenge.
  EXPECT_EQ(sasl::challengeErrorStatus(base64Line("Password:")), "");
  EXPECT_EQ(sasl::challengeErrorStatus("!!"), "");
}

// ---- POP3 and SMTP dialogues ------------------------------------------------------------

namespace {

// The two tokens differ so that the server's record shows which one each attempt used.
const std::string kToken1 = "token-one-0123456789";
const std::string kToken2 = "token-two-9876543210";

std::string b64(const std::string& s) { return base64Line(s); }

// A client set up for one scripted server, with its callbacks recording into the fields. The
// lambdas capture this, so an object must stay where it was built; copying or moving it would
// leave them pointing at the old one.
struct PopClient {
  TWybPOP pop;
  // What the client reports as sent, with secrets masked. The real bytes are seen only by the
  // server script, which is why the tests check both sides.
  std::vector<std::string> sent;
  std::string error;
  int refreshes = 0;
  // An empty fresh makes the refresh fail.
  explicit PopClient(const ScriptServer& s, std::string fresh = kToken2) {
    pop.Host = "127.0.0.1";
    pop.Port = s.portText();
    pop.UserId = "joe";
    pop.AccessToken = kToken1;
    pop.Options.timeoutSeconds = 5;
    pop.SignInAdvice = "Sign in again.";
    pop.OnSendTextToSocket = [this](TWybPOP&, const std::string& t) { sent.push_back(t); };
    pop.OnError = [this](TWybPOP&, int, const std::string& t) { error = t; };
    // The contract of this callback: return the new token, or an empty string with the reason in
    // *why. fresh is captured by value because the parameter is gone once the constructor returns.
    pop.RefreshAccessToken = [this, fresh](std::string* why) {
      ++refreshes;
      if (fresh.empty()) *why = "The sign-in has ended.";
      return fresh;
    };
  }
};

// Plays the opening of a session up to the capability list, with the given mechanisms on the SASL
// line. It offers no SASL-IR, so the scripts that build on it rely on short tokens for an initial
// response.
void capa(ScriptPeer& p, const std::string& sasl) {
  p.send("+OK ready\r\n");
  EXPECT_EQ(p.readLine(), "CAPA");
  p.send("+OK\r\nUIDL\r\nSASL " + sasl + "\r\n.\r\n");
}

}  // namespace

TEST(Pop3OAuth, PrefersOauthbearerWithAnInitialResponseAndMasksTheToken) {
  std::vector<std::string> got;
  ScriptServer server([&](ScriptPeer& p) {
    capa(p, "PLAIN XOAUTH2 OAUTHBEARER");
    got.push_back(p.readLine());
    p.send("+OK Logged in.\r\n");
  });
  PopClient c(server);
  c.pop.Connect();
  ASSERT_TRUE(c.pop.Login()) << c.error;
  // The script runs on the server's thread; the join makes got complete before it is read.
  server.join();
  const int port = server.port();
  ASSERT_EQ(got.size(), 1u);
  // The host and port inside the response are those the client connected to, so the expected value
  // needs the port the server was given.
  EXPECT_EQ(got[0], "AUTH OAUTHBEARER " + b64(sasl::oauthBearerResponse("joe", "127.0.0.1", port, kToken1)));
  EXPECT_EQ(c.sent, (std::vector<std::string>{"CAPA\r\n", "AUTH OAUTHBEARER <TOKEN>\r\n"}));
  EXPECT_EQ(c.refreshes, 0);
}

TEST(Pop3OAuth, ALongTokenWaitsForTheContinuationUnlessSaslIrIsOffered) {
  // With user joe the XOAUTH2 response is 21 + 400 + 2 = 423 bytes, or 564 in base64, too long for
  // a POP3 command line of 255 octets. The 20-character tokens of the other tests give 60 and fit.
  const std::string longToken(400, 'x');
  for (bool saslIr : {false, true}) {
    std::vector<std::string> got;
    ScriptServer server([&](ScriptPeer& p) {
      p.send("+OK ready\r\n");
      p.readLine();
      p.send(std::string("+OK\r\nSASL XOAUTH2\r\n") + (saslIr ? "SASL-IR\r\n" : "") + ".\r\n");
      got.push_back(p.readLine());
      // Without SASL-IR the client sends the bare AUTH command and must wait for the "+ " line
      // before the response goes out on a line of its own.
      if (!saslIr) {
        p.send("+ \r\n");
        got.push_back(p.readLine());
      }
      p.send("+OK\r\n");
    });
    PopClient c(server);
    c.pop.AccessToken = longToken;
    c.pop.Connect();
    ASSERT_TRUE(c.pop.Login()) << c.error;
    server.join();
    const std::string response = b64(sasl::xoauth2Response("joe", longToken));
    if (saslIr) {
      EXPECT_EQ(got, (std::vector<std::string>{"AUTH XOAUTH2 " + response}));
    } else {
      EXPECT_EQ(got, (std::vector<std::string>{"AUTH XOAUTH2", response}));
      // The response line holds nothing but the secret, so the whole line is masked.
      EXPECT_EQ(c.sent.back(), "<TOKEN>\r\n");
    }
  }
}

TEST(Pop3OAuth, ARefusedTokenIsRefreshedOnceAndNeverLoops) {
  // The server's error report, sent as a challenge and not as the final answer. The client has to
  // reply to it before the -ERR comes; only then is the exchange over and a new AUTH possible on
  // the same connection.
  const std::string report = b64(R"({"status":"401","schemes":"bearer","scope":"mail"})");
  // Refused, refreshed, accepted.
  {
    std::vector<std::string> got;
    ScriptServer server([&](ScriptPeer& p) {
      capa(p, "XOAUTH2");
      got.push_back(p.readLine());
      p.send("+ " + report + "\r\n");
      // For XOAUTH2 the reply to the report is an empty line; it appears as the "" between the two
      // AUTH lines expected below.
      got.push_back(p.readLine());
      p.send("-ERR [AUTH] Authentication failed.\r\n");
      got.push_back(p.readLine());
      p.send("+OK Logged in.\r\n");
    });
    PopClient c(server);
    c.pop.Connect();
    EXPECT_TRUE(c.pop.Login()) << c.error;
    server.join();
    EXPECT_EQ(c.refreshes, 1);
    EXPECT_EQ(got, (std::vector<std::string>{"AUTH XOAUTH2 " + b64(sasl::xoauth2Response("joe", kToken1)), "",
                                             "AUTH XOAUTH2 " + b64(sasl::xoauth2Response("joe", kToken2))}));
  }
  // Refused twice: one refresh, then the error, the connection closed.
  {
    int attempts = 0;
    ScriptServer server([&](ScriptPeer& p) {
      capa(p, "OAUTHBEARER");
      // Answers as many AUTH commands as arrive, so a client that kept retrying would push
      // attempts past 2. The loop ends at the first line that is not an AUTH.
      for (;;) {
        const std::string line = p.readLine();
        if (line.rfind("AUTH", 0) != 0) break;
        ++attempts;
        p.send("+ " + report + "\r\n");
        // OAUTHBEARER acknowledges the report with this fixed answer, where XOAUTH2 sends an empty
        // line.
        EXPECT_EQ(p.readLine(), "AQ==");
        p.send("-ERR [AUTH] Authentication failed.\r\n");
      }
    });
    PopClient c(server);
    c.pop.Connect();
    EXPECT_FALSE(c.pop.Login());
    server.join();
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(c.refreshes, 1);
    EXPECT_TRUE(c.pop.TokenRefused);
    EXPECT_FALSE(c.pop.Connected());
    // Built from the status in the decoded report, 401, and the client's SignInAdvice; the text of
    // the -ERR line does not appear.
    EXPECT_EQ(c.error, "The server refused the access token (401). Sign in again.");
  }
  // The refresh itself fails: its text, and no second attempt.
  {
    int attempts = 0;
    ScriptServer server([&](ScriptPeer& p) {
      capa(p, "OAUTHBEARER");
      while (p.readLine().rfind("AUTH", 0) == 0) {
        ++attempts;
        p.send("+ " + report + "\r\n");
        p.readLine();
        p.send("-ERR no\r\n");
      }
    });
    // The empty token makes the refresh fail. The reason it gives replaces the refusal text, and
    // the old token is not tried again.
    PopClient c(server, "");
    c.pop.Connect();
    EXPECT_FALSE(c.pop.Login());
    server.join();
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(c.error, "The sign-in has ended.");
  }
}

TEST(Pop3OAuth, APlainRefusalOrNoMechanismIsAnErrorWithoutRefresh) {
  {
    ScriptServer server([&](ScriptPeer& p) {
      capa(p, "XOAUTH2");
      p.readLine();
      // A direct -ERR with no report before it and no [AUTH] code says nothing against the token,
      // so a refresh would be pointless. The server's text is passed on without the -ERR.
      p.send("-ERR [SYS/TEMP] Try later\r\n");
    });
    PopClient c(server);
    c.pop.Connect();
    EXPECT_FALSE(c.pop.Login());
    server.join();
    EXPECT_EQ(c.refreshes, 0);
    EXPECT_FALSE(c.pop.TokenRefused);
    EXPECT_EQ(c.error, "[SYS/TEMP] Try later");
  }
  {
    // The script ends after the capability list: the client must give up by itself without sending
    // any AUTH.
    ScriptServer server([&](ScriptPeer& p) { capa(p, "PLAIN LOGIN"); });
    PopClient c(server);
    c.pop.Connect();
    EXPECT_FALSE(c.pop.Login());
    server.join();
    EXPECT_EQ(c.error, "The server offers no OAuth2 sign-in (SASL OAUTHBEARER or XOAUTH2).");
  }
}

namespace {

// The SMTP counterpart of PopClient, likewise tied to its address by the captured this. Its
// refresh always succeeds, so the reason argument goes unused.
struct SmtpClient {
  TWybSMTP smtp;
  std::vector<std::string> sent;
  std::string error;
  int refreshes = 0;
  explicit SmtpClient(const ScriptServer& s) {
    smtp.Host = "127.0.0.1";
    smtp.Port = s.portText();
    smtp.UserId = "joe";
    smtp.AccessToken = kToken1;
    smtp.Options.timeoutSeconds = 5;
    smtp.SignInAdvice = "Sign in again.";
    smtp.OnSendTextToSocket = [this](TWybSMTP&, const std::string& t) { sent.push_back(t); };
    smtp.OnError = [this](TWybSMTP&, int, const std::string& t) { error = t; };
    smtp.RefreshAccessToken = [this](std::string*) {
      ++refreshes;
      return kToken2;
    };
  }
};

void ehlo(ScriptPeer& p, const std::string& auth) {
  p.send("220 ready\r\n");
  p.readLine();
  // 250- marks a line with more to follow and 250 with a blank the last one, so AUTH sits in the
  // middle of the reply and must be found there.
  p.send("250-mx\r\n250-AUTH " + auth + "\r\n250 8BITMIME\r\n");
}

}  // namespace

TEST(SmtpOAuth, SignsInWithTheTokenAndRefreshesOnceOnARefusal) {
  const std::string report = b64(R"({"status":"invalid_token","schemes":"bearer","scope":"mail"})");
  std::vector<std::string> got;
  ScriptServer server([&](ScriptPeer& p) {
    ehlo(p, "PLAIN XOAUTH2");
    got.push_back(p.readLine());
    p.send("334 " + report + "\r\n");
    got.push_back(p.readLine());
    p.send("535 5.7.8 Authentication credentials invalid\r\n");
    got.push_back(p.readLine());
    p.send("235 2.7.0 Authentication successful\r\n");
    // Takes the client's closing command, which comes from Quit below.
    p.readLine();
    p.send("221 bye\r\n");
  });
  SmtpClient c(server);
  // Here Connect also signs in; there is no separate Login as with POP3. The refusal, the refresh
  // and the second attempt all happen inside this call.
  c.smtp.Connect();
  ASSERT_TRUE(c.smtp.Connected()) << c.error;
  EXPECT_FALSE(c.smtp.ReplyError);
  // Must come before the join, because the script is still waiting for one more line.
  c.smtp.Quit();
  server.join();
  EXPECT_EQ(c.refreshes, 1);
  EXPECT_EQ(got, (std::vector<std::string>{"AUTH XOAUTH2 " + b64(sasl::xoauth2Response("joe", kToken1)), "",
                                           "AUTH XOAUTH2 " + b64(sasl::xoauth2Response("joe", kToken2))}));
  for (const auto& line : c.sent) {
    // Two searches, since the token could leak in the clear or inside the base64 response, where
    // its own text would not be found.
    EXPECT_EQ(line.find(kToken1), std::string::npos) << line;
    EXPECT_EQ(line.find(b64(sasl::xoauth2Response("joe", kToken1))), std::string::npos) << line;
  }
  EXPECT_EQ(c.sent[1], "AUTH XOAUTH2 <TOKEN>\r\n");
}

TEST(SmtpOAuth, RefusedAgainEndsWithTheSignInAdvice) {
  const std::string report = b64(R"({"status":"invalid_token"})");
  int attempts = 0;
  ScriptServer server([&](ScriptPeer& p) {
    ehlo(p, "OAUTHBEARER XOAUTH2");
    // The blank after the mechanism matters: it matches only an AUTH that carries its initial
    // response on the same line. It also shows that OAUTHBEARER is taken when both are offered.
    while (p.readLine().rfind("AUTH OAUTHBEARER ", 0) == 0) {
      ++attempts;
      p.send("334 " + report + "\r\n");
      EXPECT_EQ(p.readLine(), "AQ==");
      p.send("535 5.7.8 no\r\n");
    }
  });
  SmtpClient c(server);
  c.smtp.Connect();
  EXPECT_TRUE(c.smtp.ReplyError);
  EXPECT_FALSE(c.smtp.Connected());
  // The script's loop waits for another line after the second refusal, so this join returns only
  // because the client has already closed the connection.
  server.join();
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(c.refreshes, 1);
  EXPECT_TRUE(c.smtp.TokenRefused);
  EXPECT_EQ(c.error, "The server refused the access token (invalid_token). Sign in again.");
}
