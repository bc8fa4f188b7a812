// The peer of the mbox import: GMime reads an mbox file message by message
// (its own "From " splitting), parses each and decodes every leaf part, as
// an import must. Prints the number of messages read.
#include <fcntl.h>
#include <gmime/gmime.h>

#include <cstdio>

namespace {

size_t g_bytes = 0;

void decodeLeaf(GMimeObject*, GMimeObject* part, gpointer) {
  if (!GMIME_IS_PART(part)) return;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return;
  GMimeStream* mem = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, mem);
  g_bytes += static_cast<size_t>(g_mime_stream_length(mem));
  g_object_unref(mem);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_gmime_mbox FILE\n");
    return 2;
  }
  g_mime_init();
  GMimeStream* stream = g_mime_stream_fs_open(argv[1], O_RDONLY, 0, nullptr);
  if (!stream) return 1;
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
  long count = 0;
  while (!g_mime_parser_eos(parser)) {
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (!message) break;
    (void)g_mime_message_get_subject(message);
    (void)g_mime_message_get_date(message);
    g_mime_message_foreach(message, decodeLeaf, nullptr);
    g_object_unref(message);
    ++count;
  }
  g_object_unref(parser);
  g_object_unref(stream);
  std::printf("%ld\n", count);
  return g_bytes > 0 ? 0 : 1;
}
