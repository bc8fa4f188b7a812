#pragma once
// Files sent messages through the data module (TDataMain::MoveSingleMessage),
// which reports its own failures.
#include "core/rules/rule_prompts.h"

namespace parlivo::store {
class TDataMain;
}

namespace parlivo::rules {

class DataMainFiler final : public MessageFiler {
 public:
  // data must outlive the filer.
  explicit DataMainFiler(store::TDataMain& data) : m_data(data) {}
  bool MoveSingleMessage(const std::string& sourcePath, const std::string& targetPath, bool move,
                         const std::string& key) override;

 private:
  store::TDataMain& m_data;
};

}  // namespace parlivo::rules
