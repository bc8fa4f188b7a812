#pragma once
// vCard 3.0 (RFC 2426) and 4.0 (RFC 6350) import and export of contacts.
//
// Mapped: FN (N when FN is missing), NICKNAME, EMAIL (the preferred one, or
// the first, is Email; the next SecondaryEmail), URL, ADR (home and work),
// TEL by type (home voice/fax, cell, work voice/fax, pager), ORG, BDAY,
// ANNIVERSARY (X-ANNIVERSARY in 3.0), GENDER (X-GENDER in 3.0), NOTE, X-ICQ.
// Fields vCard has no property for are written as X-PARLIVO-* so that an
// export read back gives the same contacts.
//
// Reading accepts LF or CR LF, folded lines, property groups, quoted and
// bare (2.1 style) parameters, quoted-printable values, a byte order mark,
// and text that is not UTF-8 (then taken as Latin-1). It never throws: what
// cannot be understood is skipped.
#include <string>
#include <vector>

#include "core/addressbook/contact.h"

namespace parlivo::addressbook {

// Every card of the text, in order. A card without any usable name (FN, N
// or an e-mail) is skipped. Fields are cut to the record's limits; line
// breaks in names are replaced by blanks.
std::vector<cContact> parseVCards(const std::string& bytes);

// The cards of the contacts, UTF-8, CR LF, lines folded at 75 bytes.
// version is 3 or 4 (anything else writes 4).
std::string writeVCards(const std::vector<cContact>& contacts, int version);

// Imports the cards of a .vcf file into the group. A name already used in
// the group gets " (2)", " (3)", ... so that no contact is overwritten.
// Reports a failure (unreadable file, failed write) and returns false;
// *imported (when given) is the number of contacts added.
bool importVCardFile(const std::string& vcfPath, const std::string& group, int* imported = nullptr);

// Writes every contact of the group to a .vcf file (replaced atomically).
bool exportGroupToVCard(const std::string& group, const std::string& vcfPath, int version);

}  // namespace parlivo::addressbook
