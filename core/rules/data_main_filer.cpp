/*
 * Connects the filing of sent messages to the data module: the filer hands its arguments on
 * unchanged, and this overload of ProcessMessagesAfterSend wraps the module in a filer that lives
 * only for that call.
 */
#include "core/rules/data_main_filer.h"

#include "core/rules/outgoing_rules.h"
#include "core/store/data_main.h"

namespace parlivo::rules {

bool DataMainFiler::MoveSingleMessage(const std::string& sourcePath, const std::string& targetPath, bool move,
                                      const std::string& key) {
  return m_data.MoveSingleMessage(sourcePath, targetPath, move, key);
}

bool ProcessMessagesAfterSend(const store::cPV3Message& msg, const std::string& sourcePath,
                              const std::string& key, store::TDataMain& data) {
  DataMainFiler filer(data);
  return ProcessMessagesAfterSend(msg, sourcePath, key, filer);
}

}  // namespace parlivo::rules
