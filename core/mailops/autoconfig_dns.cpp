// DNS SRV queries: the query bytes and the reader of replies.
#include "core/mailops/autoconfig.h"

namespace parlivo::mailops {

namespace {

constexpr int kTypeSrv = 33;
constexpr int kClassIn = 1;

// A read position in the reply. The u8 and u16 readers check no bounds, so has() must have
// succeeded for the bytes they take.
struct Cursor {
  std::string_view s;
  size_t pos = 0;
  // Comparing pos with the size first keeps the unsigned subtraction from wrapping round when pos
  // is past the end.
  bool has(size_t n) const { return pos <= s.size() && s.size() - pos >= n; }
  unsigned u8() { return static_cast<unsigned char>(s[pos++]); }
  unsigned u16() {
    unsigned v = (static_cast<unsigned char>(s[pos]) << 8) | static_cast<unsigned char>(s[pos + 1]);
    pos += 2;
    return v;
  }
};

// Reads a (possibly compressed) name at c.pos and moves past it. Pointers
// must point backwards, so a loop cannot form.
bool readName(Cursor& c, std::string* name) {
  size_t pos = c.pos;
  // Once a pointer has been followed, c.pos stays just behind that first pointer, because the rest
  // of the name lies elsewhere in the message.
  bool jumped = false;
  size_t limit = c.pos;  // a pointer must go below the start of the label it replaces
  std::string out;
  for (int labels = 0; labels < 128; ++labels) {
    if (pos >= c.s.size()) return false;
    unsigned len = static_cast<unsigned char>(c.s[pos]);
    if ((len & 0xC0) == 0xC0) {
      if (pos + 1 >= c.s.size()) return false;
      // The low 14 bits are an offset from the start of the message: the bytes C0 0C give 12, the
      // first byte after the header. So c.s has to begin at the header.
      size_t target = ((len & 0x3F) << 8) | static_cast<unsigned char>(c.s[pos + 1]);
      if (target >= limit) return false;
      if (!jumped) c.pos = pos + 2;
      jumped = true;
      // The next pointer must go below this target, so targets strictly decrease. The loop's limit
      // of 128 counts labels and pointers together.
      limit = target;
      pos = target;
      continue;
    }
    if (len & 0xC0) return false;
    if (len == 0) {
      if (!jumped) c.pos = pos + 1;
      *name = out;
      return out.size() <= 255;
    }
    if (pos + 1 + len > c.s.size()) return false;
    if (!out.empty()) out += '.';
    out.append(c.s.substr(pos + 1, len));
    if (!jumped) limit = pos;
    pos += 1 + len;
  }
  return false;
}

}  // namespace

std::string buildSrvQuery(const std::string& name, unsigned short id) {
  std::string q;
  q += static_cast<char>(id >> 8);
  q += static_cast<char>(id & 0xFF);
  q += std::string("\x01\x00", 2);                          // recursion desired
  q += std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8);  // one question
  size_t start = 0;
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    size_t len = dot - start;
    // An empty label is left out, since a zero length byte would end the name early. "a.b" becomes
    // 1 'a' 1 'b' 0.
    if (len > 0) {
      q += static_cast<char>(len > 63 ? 63 : len);
      q += name.substr(start, len > 63 ? 63 : len);
    }
    start = dot + 1;
  }
  q += '\0';
  q += std::string("\x00\x21\x00\x01", 4);  // SRV, IN
  return q;
}

bool parseSrvReply(std::string_view reply, unsigned short id, std::vector<SrvRecord>* records,
                   std::string* error) {
  records->clear();
  Cursor c{reply};
  if (!c.has(12)) {
    *error = "the DNS reply is too short";
    return false;
  }
  unsigned gotId = c.u16();
  unsigned flags = c.u16();
  unsigned qd = c.u16(), an = c.u16();
  // The counts of the authority and additional sections are read only to move past them; parsing
  // stops after the answers.
  c.u16();
  c.u16();
  if (gotId != id || !(flags & 0x8000)) {
    *error = "the DNS reply does not answer the query";
    return false;
  }
  unsigned rcode = flags & 0x0F;
  if (rcode == 3) return true;  // no such name: no records
  if (rcode != 0) {
    *error = "the DNS server reports error " + std::to_string(rcode);
    return false;
  }
  if (flags & 0x0200) {
    *error = "the DNS reply is truncated";
    return false;
  }
  // Questions have no length field, so each name must be walked to find where the answers begin; 4
  // bytes of type and class follow it.
  for (unsigned i = 0; i < qd; ++i) {
    std::string name;
    if (!readName(c, &name) || !c.has(4)) {
      *error = "the DNS reply's question is damaged";
      return false;
    }
    c.pos += 4;
  }
  for (unsigned i = 0; i < an; ++i) {
    std::string name;
    if (!readName(c, &name) || !c.has(10)) {
      *error = "the DNS reply's answer is damaged";
      return false;
    }
    unsigned type = c.u16(), cls = c.u16();
    c.pos += 4;  // TTL
    unsigned rdlen = c.u16();
    if (!c.has(rdlen)) {
      *error = "the DNS reply's record is cut short";
      return false;
    }
    // Fixed before the data is read, so that a record of another type, such as a CNAME, is stepped
    // over by its length.
    size_t next = c.pos + rdlen;
    if (type == kTypeSrv && cls == kClassIn) {
      // Three 16-bit numbers and at least the single zero byte of a root name: 6 + 1 = 7.
      if (rdlen < 7) {
        *error = "an SRV record is too short";
        return false;
      }
      SrvRecord r;
      r.priority = static_cast<int>(c.u16());
      r.weight = static_cast<int>(c.u16());
      r.port = static_cast<int>(c.u16());
      // The view is cut at the record's end but still starts at the header: the target cannot run
      // into the next record, while compression pointers keep their offsets. Landing exactly on
      // next shows that no stray bytes follow the name.
      Cursor t{reply.substr(0, next), c.pos};
      if (!readName(t, &r.target) || t.pos != next) {
        *error = "an SRV record's target is damaged";
        return false;
      }
      records->push_back(std::move(r));
    }
    c.pos = next;
  }
  return true;
}

}  // namespace parlivo::mailops
