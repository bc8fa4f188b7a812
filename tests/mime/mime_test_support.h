/*
 * Both forms come from one binary read: the line form is the byte form cut at LF, so tests of
 * either kind start from the same file content.
 */
#pragma once
// Loads a corpus message from tests/data/mime as bytes or as lines without
// line ends.
#include <fstream>
#include <iterator>
#include <string>

#include "core/mime/wyb_msg.h"

namespace parlivo::mime::test {

inline parlivo::mime::TStringList splitFileLines(const std::string& bytes) {
  parlivo::mime::TStringList lines;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t j = bytes.find('\n', i);
    if (j == std::string::npos) j = bytes.size();
    size_t end = j;
    // Drops a single CR, so "a\r\r\n" gives "a\r". The end > i test keeps an empty first line from
    // indexing before the buffer.
    if (end > i && bytes[end - 1] == '\r') --end;
    lines.emplace_back(bytes.substr(i, end - i));
    i = j + 1;
  }
  return lines;
}

inline std::string loadCorpusBytes(const std::string& name) {
  // A file that cannot be opened gives an empty string and no error, so callers check for that.
  std::ifstream in(std::string(PARLIVO_TEST_DATA) + "/mime/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline parlivo::mime::TStringList loadCorpusMessage(const std::string& name) {
  return splitFileLines(loadCorpusBytes(name));
}

}  // namespace parlivo::mime::test
