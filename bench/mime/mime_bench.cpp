// Parse throughput of TWybMsg against GMime 3 on the same corpus, in one run.
// Both sides: parse each message from its bytes, walk every part, decode
// every leaf into memory, read subject, from and date.
#include <gmime/gmime.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/mime/corpus_generator.h"
#include "core/mime/internet_date.h"
#include "core/mime/wyb_msg.h"

namespace {

// Collects the sizes of what every parser produced; main prints it, so the compiler cannot drop
// the parsing as unused work.
size_t g_sink = 0;

// From the message bytes, as the POP3 client hands a retrieved message over.
void parseOurs(const std::string& bytes) {
  parlivo::mime::TWybMsg msg;
  msg.parseBytes(bytes);
  // The date adds 1 when ParseInternetDate returns a positive value, so the date is parsed inside
  // the timing too.
  g_sink += msg.Subject.size() + msg.From.size() + msg.Text.size() +
            static_cast<size_t>(parlivo::mime::ParseInternetDate(msg.Date) > 0);
  for (int a = 0; a < msg.AttachedFiles.Count(); ++a) g_sink += msg.AttachedFiles[a].Data.size();
}

// The older hand-over: one string per line in RawMail, then Parse.
void parseOursLines(const std::string& bytes) {
  parlivo::mime::TWybMsg msg;
  // Reserves for an assumed 40 bytes a line: a 4,000-byte message gets room for 100 strings. A low
  // guess only costs regrowth.
  msg.RawMail.reserve(bytes.size() / 40);
  size_t i = 0;
  while (i < bytes.size()) {
    size_t j = bytes.find('\n', i);
    // A last line without LF ends at the end of the buffer; i then becomes size + 1, which stops
    // the loop.
    if (j == std::string::npos) j = bytes.size();
    // Drops the CR of a CR LF pair: for "ab\r\n", j is 3, end is 2 and the next line starts at 4.
    // The j > i test keeps an empty line from looking at the byte before it.
    const size_t end = j > i && bytes[j - 1] == '\r' ? j - 1 : j;
    msg.RawMail.emplace_back(bytes, i, end - i);
    i = j + 1;
  }
  msg.Parse();
  g_sink += msg.Subject.size() + msg.From.size() + msg.Text.size() +
            static_cast<size_t>(parlivo::mime::ParseInternetDate(msg.Date) > 0);
  for (int a = 0; a < msg.AttachedFiles.Count(); ++a) g_sink += msg.AttachedFiles[a].Data.size();
}

// Callback for g_mime_message_foreach. Multipart containers are not GMimePart objects and return
// at once, so just the leaves get decoded.
void decodeLeaf(GMimeObject*, GMimeObject* part, gpointer) {
  if (!GMIME_IS_PART(part)) return;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return;
  GMimeStream* mem = g_mime_stream_mem_new();
  // Writing the wrapper out undoes the transfer encoding, so the length added below is that of the
  // decoded bytes.
  g_mime_data_wrapper_write_to_stream(content, mem);
  g_sink += static_cast<size_t>(g_mime_stream_length(mem));
  // Only the stream is released, since the content still belongs to its part.
  g_object_unref(mem);
}

void parseGMime(const std::string& bytes) {
  GMimeStream* stream =
      g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  if (message) {
    const char* subject = g_mime_message_get_subject(message);
    g_sink += subject ? std::char_traits<char>::length(subject) : 0;
    InternetAddressList* from = g_mime_message_get_from(message);
    // The string is newly allocated and must go to g_free, while the address list stays owned by
    // the message.
    char* fromText = internet_address_list_to_string(from, nullptr, FALSE);
    g_sink += fromText ? std::char_traits<char>::length(fromText) : 0;
    g_free(fromText);
    GDateTime* date = g_mime_message_get_date(message);
    g_sink += date ? 1 : 0;
    g_mime_message_foreach(message, decodeLeaf, nullptr);
    g_object_unref(message);
  }
  g_object_unref(parser);
  g_object_unref(stream);
}

// Returns the shortest time of one pass over the whole corpus, which discards passes slowed by
// other activity. With rounds at 0 it returns the starting 1e30.
template <typename F>
double bestSeconds(const std::vector<std::string>& corpus, F parse, int rounds) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& m : corpus) parse(m);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 3000;
  // GMime must be initialised before its first parser or stream is made.
  g_mime_init();
  const std::vector<std::string> corpus = parlivo::bench::generateCorpus(count, 20240601);
  size_t bytes = 0;
  for (const auto& m : corpus) bytes += m.size();
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  // Alternate the two so neither profits from a warmer machine.
  double ours = 1e30, peer = 1e30, lines = 1e30;
  for (int round = 0; round < 3; ++round) {
    // One pass per call, because this loop does the repeating and keeps the minimum.
    ours = std::min(ours, bestSeconds(corpus, parseOurs, 1));
    peer = std::min(peer, bestSeconds(corpus, parseGMime, 1));
    lines = std::min(lines, bestSeconds(corpus, parseOursLines, 1));
  }
  std::printf("BENCH mime_corpus_messages %d count\n", count);
  std::printf("BENCH mime_corpus_size %.1f MB\n", mb);
  std::printf("BENCH mime_parse_ours %.0f messages/s\n", count / ours);
  std::printf("BENCH mime_parse_ours_bytes %.1f MB/s\n", mb / ours);
  std::printf("BENCH mime_parse_gmime %.0f messages/s\n", count / peer);
  std::printf("BENCH mime_parse_gmime_bytes %.1f MB/s\n", mb / peer);
  // Below 1 means less time than GMime: 0.2 s against 0.4 s prints 0.500.
  std::printf("BENCH mime_parse_time_ratio %.3f x\n", ours / peer);
  std::printf("BENCH mime_parse_rawmail_lines_time_ratio %.3f x\n", lines / peer);
  // Goes to stderr so that stdout holds BENCH lines only.
  std::fprintf(stderr, "checksum %zu\n", g_sink);
  return 0;
}
