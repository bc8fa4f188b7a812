#pragma once
// SASL for OAuth2 bearer tokens: OAUTHBEARER (RFC 7628) and the older
// XOAUTH2 that the large providers also take. Builds the client's
// responses and reads the server's failure challenge.
//
// The responses carry the token: callers send them and show
// maskedAuthCommand() in every transcript instead.
#include <string>
#include <string_view>
#include <vector>

namespace parlivo::transport::sasl {

enum class Mechanism { None, XOAuth2, OAuthBearer };

const char* mechanismName(Mechanism m);  // "XOAUTH2", "OAUTHBEARER"

// The mechanism to use from what the server offers (names in any case),
// preferring OAUTHBEARER.
Mechanism chooseMechanism(const std::vector<std::string>& offered);

// The raw (not yet base64) client responses.
// XOAUTH2: "user=" U ^A "auth=Bearer " T ^A ^A
std::string xoauth2Response(std::string_view user, std::string_view token);
// OAUTHBEARER (RFC 7628 section 3.1): gs2 header "n,a=U," then
// ^A "host=" H ^A "port=" P ^A "auth=Bearer " T ^A ^A. "," and "=" in the
// user are escaped as "=2C" and "=3D" (RFC 5801).
std::string oauthBearerResponse(std::string_view user, std::string_view host, int port,
                                std::string_view token);
std::string initialResponse(Mechanism m, std::string_view user, std::string_view host, int port,
                            std::string_view token);

// What the client answers to a failure challenge (RFC 7628 section 3.2.3:
// a lone ^A for OAUTHBEARER; an empty response for XOAUTH2), base64.
std::string failureAcknowledgement(Mechanism m);

// The "status" member of a server challenge (base64 of a JSON object), or
// empty when the challenge is not such an error report.
std::string challengeErrorStatus(std::string_view base64Challenge);

// What a transcript shows for an AUTH line that carries a token.
inline constexpr const char* kTokenMask = "<TOKEN>";

}  // namespace parlivo::transport::sasl
