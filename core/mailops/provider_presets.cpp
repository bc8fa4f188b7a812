/*
 * Turns the ini-style provider text built into the program into a list of presets and looks one up
 * by provider name or by mail address. readTable gathers both texts into one section list, the
 * base first and the overlay second, so that a later value replaces an earlier one.
 * parseProviderPresets checks the merged sections, not the separate texts, and leaves out those
 * that fail. The lookups go through providerPresets, which parses on first use and keeps the
 * result, so the pointers they return stay valid while the program runs.
 */
#include "core/mailops/provider_presets.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace parlivo::mailops {

// Defined in the source generated from data/providers.ini (and the
// packager's file, empty when none) at build time.
extern const char kProviderTable[];
extern const unsigned long kProviderTableSize;
extern const char kProviderOverlay[];
extern const unsigned long kProviderOverlaySize;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Sections in file order; keys by lower-case name.
struct Section {
  std::string name;
  std::map<std::string, std::string> keys;
};

// Adds to what sections already holds: a known name, compared without ASCII case, reopens its
// section, and a repeated key overwrites its value. The name keeps the spelling it was first
// given.
void readTable(std::string_view text, std::vector<Section>& sections) {
  Section* current = nullptr;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) {
        // Keys under a broken header are dropped rather than added to the section before it.
        current = nullptr;
        continue;
      }
      std::string name(trim(line.substr(1, close - 1)));
      auto it = std::find_if(sections.begin(), sections.end(),
                             [&](const Section& s) { return lower(s.name) == lower(name); });
      if (it == sections.end()) {
        sections.push_back({name, {}});
        // push_back may move the sections, so current is taken again from the vector after it.
        current = &sections.back();
      } else {
        current = &*it;
      }
      continue;
    }
    size_t eq = line.find('=');
    if (current == nullptr || eq == std::string_view::npos) continue;
    // The split is at the first '=', so a value may contain more of them: 'Scope=a=b' stores 'a=b'
    // under 'scope'.
    current->keys[lower(trim(line.substr(0, eq)))] = std::string(trim(line.substr(eq + 1)));
  }
}

// The whole text must be one number: '995' gives 995, while '', '995x', '0' and '70000' fail and
// leave *out as it was.
bool readPort(const std::string& text, int* out) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 1 || v > 65535) return false;
  *out = v;
  return true;
}

}  // namespace

bool securityFromPresetText(std::string_view text, transport::TSecurity* out) {
  std::string t = lower(trim(text));
  if (t == "ssl") {
    *out = transport::TSecurity::ImplicitTls;
  } else if (t == "starttls") {
    *out = transport::TSecurity::StartTls;
  } else if (t == "none") {
    *out = transport::TSecurity::None;
  } else {
    return false;
  }
  return true;
}

std::vector<ProviderPreset> parseProviderPresets(std::string_view base, std::string_view overlay,
                                                 std::vector<std::string>* problems) {
  std::vector<Section> sections;
  readTable(base, sections);
  readTable(overlay, sections);
  std::vector<ProviderPreset> out;
  for (const Section& s : sections) {
    auto get = [&](const char* key) {
      auto it = s.keys.find(key);
      return it == s.keys.end() ? std::string() : it->second;
    };
    auto refuse = [&](const std::string& why) {
      if (problems) problems->push_back("[" + s.name + "]: " + why);
    };
    ProviderPreset p;
    p.name = s.name;
    p.pop3Host = get("pop3host");
    p.smtpHost = get("smtphost");
    // Hosts missing from the base may come from the overlay, since the check sees the merged
    // section. A header '[]' gives the empty name refused here.
    if (p.name.empty() || p.pop3Host.empty() || p.smtpHost.empty()) {
      refuse("needs a name, POP3Host and SMTPHost");
      continue;
    }
    if (!readPort(get("pop3port"), &p.pop3Port) || !readPort(get("smtpport"), &p.smtpPort)) {
      refuse("POP3Port and SMTPPort must be numbers from 1 to 65535");
      continue;
    }
    if (!securityFromPresetText(get("pop3security"), &p.pop3Security) ||
        !securityFromPresetText(get("smtpsecurity"), &p.smtpSecurity)) {
      refuse("POP3Security and SMTPSecurity must be SSL, STARTTLS or None");
      continue;
    }
    const std::string all = get("domains");
    std::string_view rest = all;
    // 'A.com, ,b.org' gives a.com and b.org: blank entries are skipped, and lower case lets
    // findPresetForAddress compare directly.
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string d = lower(trim(rest.substr(0, comma)));
      if (!d.empty()) p.domains.push_back(d);
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    }
    OAuth2Endpoints o{get("oauth2authurl"), get("oauth2tokenurl"), get("oauth2scope"), get("oauth2clientid"),
                      get("oauth2clientsecret")};
    // Without either address the preset has no OAuth2 part, even if a client ID was given.
    if (!o.authUrl.empty() || !o.tokenUrl.empty()) {
      if (o.authUrl.empty() || o.tokenUrl.empty() || o.scope.empty()) {
        refuse("OAuth2 needs OAuth2AuthURL, OAuth2TokenURL and OAuth2Scope together");
        continue;
      }
      // Tokens and codes travel to these addresses: plain HTTP would give them away.
      if (o.authUrl.rfind("https://", 0) != 0 || o.tokenUrl.rfind("https://", 0) != 0) {
        refuse("OAuth2 endpoints must be https addresses");
        continue;
      }
      p.oauth2 = o;
    }
    p.clientIdHelp = get("clientidhelp");
    p.note = get("note");
    out.push_back(std::move(p));
  }
  return out;
}

const std::vector<ProviderPreset>& providerPresets() {
  // No problems list is passed, so sections that fail the checks are left out silently.
  static const std::vector<ProviderPreset> table =
      parseProviderPresets(std::string_view(kProviderTable, kProviderTableSize),
                           std::string_view(kProviderOverlay, kProviderOverlaySize));
  return table;
}

const ProviderPreset* findPresetByName(std::string_view name) {
  std::string want = lower(name);
  for (const ProviderPreset& p : providerPresets()) {
    if (lower(p.name) == want) return &p;
  }
  return nullptr;
}

const ProviderPreset* findPresetForAddress(std::string_view emailAddress) {
  size_t at = emailAddress.rfind('@');
  if (at == std::string_view::npos || at == 0) return nullptr;
  std::string domain = lower(trim(emailAddress.substr(at + 1)));
  if (domain.empty()) return nullptr;
  // The domain must match whole: 'mail.example.org' does not find a preset that lists
  // 'example.org'. With a domain in two presets the earlier one wins.
  for (const ProviderPreset& p : providerPresets()) {
    if (std::find(p.domains.begin(), p.domains.end(), domain) != p.domains.end()) return &p;
  }
  return nullptr;
}

}  // namespace parlivo::mailops
