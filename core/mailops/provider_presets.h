#pragma once
// The settings of the large mail providers, known without a lookup: hosts,
// ports and security modes of POP3 and SMTP, the OAuth2 endpoints, and the
// address domains that belong to each provider.
//
// The table is the data file data/providers.ini, compiled into the program
// at build time (so no installed file can go missing or be edited under a
// running program). A packager may name a second file of the same form with
// PARLIVO_PROVIDER_CLIENT_IDS; its keys are merged over the table, section
// by section (this is how client IDs are supplied: Parlivo ships none).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transport/account_security.h"

namespace parlivo::mailops {

struct OAuth2Endpoints {
  std::string authUrl, tokenUrl, scope, clientId, clientSecret;
};

struct ProviderPreset {
  std::string name;
  std::vector<std::string> domains;  // lower case
  std::string pop3Host;
  int pop3Port = 0;
  transport::TSecurity pop3Security = transport::TSecurity::None;
  std::string smtpHost;
  int smtpPort = 0;
  transport::TSecurity smtpSecurity = transport::TSecurity::None;
  std::optional<OAuth2Endpoints> oauth2;  // absent: password sign-in
  // Where a user gets a client ID (shown when oauth2 has no clientId).
  std::string clientIdHelp;
  // What else the user must know to sign in (app passwords and the like).
  std::string note;
};

// The compiled-in table (with the packager's file merged over it).
const std::vector<ProviderPreset>& providerPresets();
// By name, without regard to ASCII case; nullptr when none.
const ProviderPreset* findPresetByName(std::string_view name);
// The provider whose domains hold the address's domain (after the last
// "@", without regard to case); nullptr when none or not an address.
const ProviderPreset* findPresetForAddress(std::string_view emailAddress);

// Reads a table of the data file's form. overlay (may be empty) is merged
// over base: its keys replace those of the section of the same name, and
// its new sections add providers. A section without POP3Host and SMTPHost,
// or with a port that is not a number from 1 to 65535 or an unknown
// security mode, is left out, and *problems (when given) gets a line
// naming it.
std::vector<ProviderPreset> parseProviderPresets(std::string_view base, std::string_view overlay,
                                                 std::vector<std::string>* problems = nullptr);

// "SSL", "STARTTLS", "None" (any case) as a mode; false for other text.
bool securityFromPresetText(std::string_view text, transport::TSecurity* out);

}  // namespace parlivo::mailops
