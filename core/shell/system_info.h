#pragma once
// The system-information text of the running program: the machine's facts
// with the folders of the profile in use.
#include <string>

namespace parlivo::shell {

// settings::SystemInfoText of this machine, with the program, mail,
// contacts, signatures and attachments folders from paths().
std::string SystemInfoText();

}  // namespace parlivo::shell
