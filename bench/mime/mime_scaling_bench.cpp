// How parse time grows with the number of MIME parts, and how it compares
// with GMime 3 on the same message. A parser that grows linearly spends the
// same time per part at 100,000 parts as at 25,000, so the ratio of time per
// part (large / small) stays near 1; a quadratic step doubles it at each
// doubling of the count. Cases:
//   text      N one-line text/plain parts
//   named     N small base64 attachments all named a.bin
//   handed    the same as named, handed over as the POP3 client does: line
//             views plus the base64 bodies it decoded while receiving
#include <gmime/gmime.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/mime/encodings.h"
#include "core/mime/wyb_msg.h"
#include "core/mime/wyb_util.h"

namespace {

using parlivo::mime::TLineViews;
using parlivo::mime::TPredecoded;
using parlivo::mime::TPredecodedList;
using parlivo::mime::TWybMsg;

size_t g_sink = 0;

std::string manyParts(int parts, bool named) {
  std::string m =
      "From: a@example.org\r\nTo: b@example.org\r\nSubject: many parts\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"sep\"\r\n\r\npreamble\r\n";
  const std::string payload = parlivo::mime::encodeBase64(std::string(12, 'x'));
  for (int i = 0; i < parts; ++i) {
    if (named)
      m += "--sep\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           payload + "\r\n";
    else
      m += "--sep\r\nContent-Type: text/plain\r\n\r\nline " + std::to_string(i) + "\r\n";
  }
  m += "--sep--\r\n";
  return m;
}

// The base64 bodies as the POP3 client finds them while receiving: from the
// first line after a header block naming base64 to the next line that
// starts with "-".
TPredecodedList decodeAhead(const TLineViews& lines) {
  TPredecodedList out;
  bool base64 = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view l = lines[i];
    if (parlivo::mime::findNoCase(l, "CONTENT-TRANSFER-ENCODING: BASE64") == 0) base64 = true;
    if (!l.empty() || !base64) continue;
    base64 = false;
    size_t j = i + 1;
    TPredecoded body;
    body.first = j;
    parlivo::mime::TBase64Decoder decoder;
    for (; j < lines.size() && (lines[j].empty() || lines[j][0] != '-'); ++j)
      decoder.decodeAppend(body.bytes, lines[j].data(), lines[j].size());
    body.last = j;
    out.push_back(std::move(body));
    i = j - 1;
  }
  return out;
}

void account(const TWybMsg& msg) {
  g_sink += msg.Text.size();
  for (int a = 0; a < msg.AttachedFiles.Count(); ++a) g_sink += msg.AttachedFiles[a].Data.size();
}

double parseOurs(const std::string& bytes, bool handed) {
  TLineViews lines;
  parlivo::mime::splitLineViews(bytes, lines);
  TPredecodedList ahead = handed ? decodeAhead(lines) : TPredecodedList();
  const auto t0 = std::chrono::steady_clock::now();
  TWybMsg msg;
  if (handed)
    msg.parseLines(lines, &ahead);
  else
    msg.parseBytes(bytes);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  account(msg);
  return s;
}

void decodeLeaf(GMimeObject*, GMimeObject* part, gpointer) {
  if (!GMIME_IS_PART(part)) return;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return;
  GMimeStream* mem = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, mem);
  g_sink += static_cast<size_t>(g_mime_stream_length(mem));
  g_object_unref(mem);
}

double parseGMime(const std::string& bytes) {
  const auto t0 = std::chrono::steady_clock::now();
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  if (message) {
    g_mime_message_foreach(message, decodeLeaf, nullptr);
    g_object_unref(message);
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Case {
  const char* name;
  bool named;
  bool handed;
};

}  // namespace

int main(int argc, char** argv) {
  const int large = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int small = large / 4;
  g_mime_init();
  for (const Case c : {Case{"text", false, false}, Case{"named", true, false}, Case{"handed", true, true}}) {
    const std::string big = manyParts(large, c.named);
    const std::string little = manyParts(small, c.named);
    double tBig = 1e30, tLittle = 1e30, tPeer = 1e30;
    for (int round = 0; round < 3; ++round) {
      tLittle = std::min(tLittle, parseOurs(little, c.handed));
      tBig = std::min(tBig, parseOurs(big, c.handed));
      tPeer = std::min(tPeer, parseGMime(big));
    }
    const double perPartGrowth = (tBig / large) / (tLittle / small);
    std::printf("BENCH mime_parts_%s_%dk_seconds %.3f s\n", c.name, large / 1000, tBig);
    std::printf("BENCH mime_parts_%s_per_part_%dk_vs_%dk %.2f x\n", c.name, large / 1000, small / 1000,
                perPartGrowth);
    std::printf("BENCH mime_parts_%s_%dk_time_ratio %.3f x\n", c.name, large / 1000, tBig / tPeer);
  }
  // The 0.5 MB message of 5,000 attachments of one name.
  {
    const std::string m = manyParts(5000, true);
    double t = 1e30, peer = 1e30;
    for (int round = 0; round < 3; ++round) {
      t = std::min(t, parseOurs(m, false));
      peer = std::min(peer, parseGMime(m));
    }
    std::printf("BENCH mime_same_name_5k_size %.2f MB\n", static_cast<double>(m.size()) / (1024.0 * 1024.0));
    std::printf("BENCH mime_same_name_5k_seconds %.3f s\n", t);
    std::printf("BENCH mime_same_name_5k_time_ratio %.3f x\n", t / peer);
  }
  std::fprintf(stderr, "checksum %zu\n", g_sink);
  return 0;
}
