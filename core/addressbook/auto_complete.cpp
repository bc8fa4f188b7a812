/*
 * Offers addresses from the contact files while the user types. A loader copies the file names,
 * builds the candidate list on its own thread and publishes it through m_ready; completeAddress
 * then searches that finished list and keeps no state. The stop flag runs through the whole chain,
 * from the loader through buildCompletionList into the parser of each contact file, so a large
 * file can be left halfway.
 */
#include "core/addressbook/auto_complete.h"

#include <pthread.h>
#include <sched.h>

#include "core/addressbook/contact.h"
#include "core/addressbook/contact_groups.h"
#include "core/settings/setting_keys.h"

namespace parlivo::addressbook {

namespace {

// Bytes of UTF-8 characters outside ASCII pass through unchanged, and the locale plays no part.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// An empty prefix matches every text, so completeAddress rules it out before calling.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
  return true;
}

}  // namespace

// A stopped build returns a shortened list with no sign of it; the caller has to look at the flag
// itself, as run does.
std::vector<std::string> buildCompletionList(const std::vector<std::string>& contactFiles,
                                             const std::atomic<bool>* stop) {
  std::vector<std::string> list;
  for (const auto& path : contactFiles) {
    if (stop && stop->load(std::memory_order_relaxed)) break;
    cContactFile file(path, stop);
    for (const auto& s : file.sections()) {
      for (const char* key : {settings::keys::kEmail, settings::keys::kSecondaryEmail}) {
        std::string address = cContactFile::value(s, key);
        if (address.empty()) continue;
        list.push_back(address);
        list.push_back(s.name + " <" + address + ">");
      }
    }
  }
  return list;
}

// Members are initialised in the order of their declaration. m_thread must stay the last one,
// because run uses the files and both flags as soon as the thread starts.
cAutoCompleteListLoader::cAutoCompleteListLoader(std::vector<std::string> contactFiles)
    : m_files(std::move(contactFiles)), m_thread([this] { run(); }) {}

// Stop comes first, or the join would last for the whole read. The join itself is required:
// destroying a std::thread that is still joinable ends the program.
cAutoCompleteListLoader::~cAutoCompleteListLoader() {
  stop();
  wait();
}

std::vector<std::string> cAutoCompleteListLoader::currentGroupFiles() {
  std::vector<std::string> files;
  for (const auto& g : groupNames()) files.push_back(GetGroupFileName(g));
  return files;
}

// After a join the thread is no longer joinable, so the destructor can call this again after an
// explicit wait.
void cAutoCompleteListLoader::wait() {
  if (m_thread.joinable()) m_thread.join();
}

void cAutoCompleteListLoader::run() {
  // Idle priority: the thread only gets the processor when nothing else wants it.
  sched_param param{};
  // SCHED_IDLE accepts only priority 0. The result of the call is not used; if it fails, the list
  // is still built at normal priority.
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);

  m_ready.store(false, std::memory_order_relaxed);
  // Built in a local variable so that the partial list of a stopped build never reaches m_list.
  std::vector<std::string> list = buildCompletionList(m_files, &m_stop);
  if (m_stop.load(std::memory_order_relaxed)) return;
  m_list = std::move(list);
  // Publishes the list: nothing is written after this.
  m_ready.store(true, std::memory_order_release);
}

cCompletion completeAddress(const std::string& line, const std::vector<std::string>& list) {
  cCompletion out;
  size_t comma = line.rfind(',');
  std::string head = comma == std::string::npos ? std::string() : line.substr(0, comma + 1);
  std::string typed = comma == std::string::npos ? line : line.substr(comma + 1);
  size_t lead = typed.find_first_not_of(" \t");
  typed = lead == std::string::npos ? std::string() : typed.substr(lead);
  if (typed.empty()) return out;
  for (const auto& entry : list) {
    if (!startsWithNoCase(entry, typed)) continue;
    out.matched = true;
    out.text = head + entry;
    out.caretBytes = head.size() + typed.size();
    return out;
  }
  return out;
}

// Completing after Backspace or Delete would put back what was just removed, and after an arrow
// key it would move the caret away again.
bool keyTriggersCompletion(int vk) {
  switch (vk) {
    case 8:
    case 12:
    case 13:
    case 16:
    case 17:
    case 18:
    case 20:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
    case 46:
    case 160:
    case 161:
    case 162:
    case 163:
      return false;
    default:
      return true;
  }
}

}  // namespace parlivo::addressbook
