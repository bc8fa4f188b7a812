// Reading items in place (GetView) and the chunked key list under inserts
// and erases far beyond one chunk, each checked against a plain model.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/store/qdb_engine.h"
#include "core/store/qdb_key_list.h"
#include "tests/support/temp_dir.h"

namespace parlivo::store {
namespace {

// The text depends on i alone, so writer and checker can build the same bytes separately. Sizes
// grow by 977 a step: item 0 has at least 300 bytes, item 7 at least 7139 and item 39 at least
// 38403, more than the 32768 plain bytes refExpand accepts in one block. The modulus brings item
// 1007 back to about 4139 bytes, shorter than item 7, which it replaces.
std::string itemBytes(int i) {
  std::string s = "item " + std::to_string(i) + "\r\n";
  while (s.size() < static_cast<size_t>(300 + (i * 977) % 70000))
    s += "line of text number " + std::to_string(s.size()) + "\r\n";
  return s;
}

struct ViewCase {
  const char* name;
  bool compressed;
  bool password;
  bool changeAfterOpen;  // the item then lives in the work file, not the mapping
};

class QdbGetView : public ::testing::TestWithParam<ViewCase> {
 protected:
  parlivo::testing::TempDir m_dir;
};

TEST_P(QdbGetView, GivesTheItemBytesWholeAndAsPrefix) {
  const ViewCase& c = GetParam();
  const std::string file = m_dir.file("view.pvm");
  {
    TQDB db;
    db.setFileName(file);
    db.setCompression(c.compressed);
    if (c.password) db.setPassword("secret");
    // Three-digit numbers make the text order of the keys equal to the order of adding, so index i
    // on reading belongs to itemBytes(i).
    for (int i = 0; i < 40; ++i) db.Add(itemBytes(i), "PV35Msg_" + std::to_string(100 + i));
  }
  // The writer has gone out of scope by now, so this second object has to get the items from the
  // file.
  TQDB db;
  db.setCompression(c.compressed);
  db.setPassword(c.password ? "secret" : "");
  db.setFileName(file);
  ASSERT_EQ(db.Count(), 40);
  if (c.changeAfterOpen) {
    // FindKey makes the item current for Change, which takes no key. PV35Msg_107 is index 7, where
    // the loop expects itemBytes(1007).
    ASSERT_TRUE(db.FindKey("PV35Msg_107"));
    db.Change(itemBytes(1007));
  }
  db.setCacheSize(0);  // every read goes to the file
  std::string scratch;
  for (int i = 0; i < 40; ++i) {
    db.setItemIndex(i);
    const int n = c.changeAfterOpen && i == 7 ? 1007 : i;
    const std::string want = itemBytes(n);
    EXPECT_EQ(db.getView(scratch), want) << i;
    // The 100 is a minimum: a longer view is accepted, so just the first 100 bytes are compared.
    const std::string_view head = db.getView(scratch, 100);
    ASSERT_GE(head.size(), 100u) << i;
    EXPECT_EQ(head.substr(0, 100), want.substr(0, 100)) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, QdbGetView,
                         ::testing::Values(ViewCase{"Plain", false, false, false},
                                           ViewCase{"Compressed", true, false, false},
                                           ViewCase{"Protected", false, true, false},
                                           ViewCase{"ProtectedCompressed", true, true, false},
                                           ViewCase{"PlainChangedAfterOpen", false, false, true},
                                           ViewCase{"CompressedChangedAfterOpen", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QdbGetView, ViewOfAnItemChangedInPlaceShowsTheNewBytes) {
  // A shorter replacement is written over the old payload's place: the view
  // must come from the work file, not the stale mapping.
  parlivo::testing::TempDir dir;
  TQDB db;
  db.setFileName(dir.file("inplace.pvm"));
  // No FindKey follows, so Change below relies on Add leaving the new item current.
  db.Add(std::string(5000, 'a'), "PV35Msg_1");
  db.checkpoint();
  db.setCacheSize(0);
  db.Change(std::string(100, 'b'));
  std::string scratch;
  EXPECT_EQ(db.getView(scratch), std::string(100, 'b'));
}

// Ranks, search, insert positions and erase of the chunked list against a
// sorted vector, over enough keys to split and drop many chunks.
TEST(TIndexListChunks, AgreesWithASortedModel) {
  std::mt19937 rng(11);
  TIndexList list;
  std::vector<std::string> model;
  for (int step = 0; step < 20000; ++step) {
    // About seven steps in ten try to insert, so the list grows while erases keep hitting it. An
    // empty model forces an insert, as rng() % model.size() would divide by zero.
    if (rng() % 10 < 7 || model.empty()) {
      const std::string key = "PV35Msg_" + std::to_string(rng() % 30000);
      const auto it = std::lower_bound(model.begin(), model.end(), key);
      const bool duplicate = it != model.end() && *it == key;
      if (duplicate) {
        // The model stays as it is, so a key that got in despite the exception would show up in
        // the next full comparison.
        EXPECT_THROW(list.insert(key, TIndex{step, 0, 0}), EQDBListError);
        continue;
      }
      // The rank has to be compared before model.insert, which invalidates the iterator.
      ASSERT_EQ(list.insert(key, TIndex{step, 1, 0}), static_cast<size_t>(it - model.begin()));
      model.insert(it, key);
    } else {
      const size_t i = rng() % model.size();
      list.erase(i);
      model.erase(model.begin() + static_cast<long>(i));
    }
    if (step % 1500 == 0) {
      ASSERT_EQ(list.size(), model.size());
      for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list.keyAt(i), model[i]) << i;
      for (int q = 0; q < 20; ++q) {
        const size_t i = rng() % model.size();
        size_t at = 0;
        ASSERT_TRUE(list.find(model[i], &at));
        EXPECT_EQ(at, i);
      }
    }
  }
  list.reverse();
  for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list.keyAt(i), model[model.size() - 1 - i]);
  list.sort();
  for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list.keyAt(i), model[i]);
  // Keys compare as text: even PV35Msg_9999 is a prefix of this probe and so sorts before it.
  EXPECT_EQ(list.lowerBound("PV35Msg_99999999"), model.size());
  EXPECT_EQ(list.lowerBound(""), 0u);
}

TEST(TIndexListChunks, EraseToEmptyThenInsertAgain) {
  TIndexList list;
  // Starting at 100000 gives all keys six digits, so append receives them in ascending order.
  for (int i = 0; i < 1200; ++i)
    list.append(std::string("K").append(std::to_string(100000 + i)), TIndex{i, 0, 0});
  while (!list.empty()) list.erase(list.size() / 2);
  EXPECT_EQ(list.lowerBound("K1"), 0u);
  EXPECT_EQ(list.insert("K5", TIndex{}), 0u);
  EXPECT_EQ(list.insert("K4", TIndex{}), 0u);
  EXPECT_EQ(list.keyAt(1), "K5");
}

}  // namespace
}  // namespace parlivo::store
