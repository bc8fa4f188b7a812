#pragma once
// The terminal forms of mbox import and export (parlivo-cli's
// "import-mbox FILE MAILBOX" and "export-mbox MAILBOX FILE"). The mailbox
// path is already resolved and must name an existing mailbox file.
// Progress goes to stderr when it is a terminal, the outcome to stderr.
// Return the process exit code: 0 when everything was done, 1 otherwise.
#include <string>

namespace parlivo::store {
class TDataMain;
}

namespace parlivo::exchange {

int runImportMboxCommand(store::TDataMain& data, const std::string& mboxPath, const std::string& mailboxPath);
int runExportMboxCommand(store::TDataMain& data, const std::string& mailboxPath, const std::string& mboxPath);

}  // namespace parlivo::exchange
