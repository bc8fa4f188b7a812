/*
 * Picks a bearer token mechanism from the server's offer, builds the matching client response as
 * raw bytes and reads the status out of a failure challenge. chooseMechanism gives the value that
 * initialResponse and failureAcknowledgement branch on. User, host and token pass through
 * withoutControls, so they cannot bring in the ^A that separates the fields.
 */
#include "core/transport/sasl_oauth.h"

#include "core/transport/oauth2_flow.h"
#include "core/transport/oauth2_json.h"

namespace parlivo::transport::sasl {

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// SASL response values cannot hold the separators the mechanisms use.
std::string withoutControls(std::string_view s) {
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  return out;
}

}  // namespace

const char* mechanismName(Mechanism m) {
  switch (m) {
    case Mechanism::XOAuth2:
      return "XOAUTH2";
    case Mechanism::OAuthBearer:
      return "OAUTHBEARER";
    case Mechanism::None:
      break;
  }
  return "";
}

Mechanism chooseMechanism(const std::vector<std::string>& offered) {
  // XOAUTH2 is only noted, so an OAUTHBEARER later in the list still wins.
  bool xoauth2 = false;
  for (const auto& m : offered) {
    const std::string u = upper(m);
    if (u == "OAUTHBEARER") return Mechanism::OAuthBearer;
    if (u == "XOAUTH2") xoauth2 = true;
  }
  return xoauth2 ? Mechanism::XOAuth2 : Mechanism::None;
}

std::string xoauth2Response(std::string_view user, std::string_view token) {
  // The literals are split because "\x01auth" would be read with "\x01a" as one hex escape.
  return "user=" + withoutControls(user) + "\x01" + "auth=Bearer " + withoutControls(token) + "\x01\x01";
}

std::string oauthBearerResponse(std::string_view user, std::string_view host, int port,
                                std::string_view token) {
  // A comma ends the name in the header, so "a,b=c" is sent as "a=2Cb=3Dc".
  std::string saslName;
  for (char c : withoutControls(user)) {
    if (c == ',')
      saslName += "=2C";
    else if (c == '=')
      saslName += "=3D";
    else
      saslName += c;
  }
  return "n,a=" + saslName + ",\x01" + "host=" + withoutControls(host) + "\x01" +
         "port=" + std::to_string(port) + "\x01" + "auth=Bearer " + withoutControls(token) + "\x01\x01";
}

std::string initialResponse(Mechanism m, std::string_view user, std::string_view host, int port,
                            std::string_view token) {
  // Any value but OAuthBearer, None included, takes the XOAUTH2 form, in which host and port play
  // no part.
  return m == Mechanism::OAuthBearer ? oauthBearerResponse(user, host, port, token)
                                     : xoauth2Response(user, token);
}

std::string failureAcknowledgement(Mechanism m) { return m == Mechanism::OAuthBearer ? "AQ==" : ""; }

std::string challengeErrorStatus(std::string_view base64Challenge) {
  auto decoded = oauth2::decodeBase64Any(base64Challenge);
  if (!decoded) return {};
  auto json = oauth2::parseJsonObject(*decoded);
  if (!json) return {};
  auto it = json->find("status");
  if (it == json->end()) return {};
  // An empty status becomes "error", because an empty result means that there is no error report.
  return it->second.empty() ? "error" : it->second;
}

}  // namespace parlivo::transport::sasl
