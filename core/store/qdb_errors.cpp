/*
 * Builds the message text of the storage exceptions. The static makers return a finished exception
 * by value and leave the throw to the caller, as in throw EQDBFileError::fromErrno(err, path).
 * System failures go through one switch over errno, and the number is kept next to the text, so a
 * handler can still tell apart codes that share a message.
 */
#include "core/store/qdb_errors.h"

#include <cerrno>

namespace parlivo::store {

EQDBIndexError EQDBIndexError::invalidFile(const std::string& fileName) {
  return EQDBIndexError("The file " + fileName + " is not a valid QDB file");
}
EQDBIndexError EQDBIndexError::duplicateKey() { return EQDBIndexError("Duplicate keys are not allowed"); }
EQDBIndexError EQDBIndexError::noIndexMemory(const std::string& fileName) {
  return EQDBIndexError("Not enough memory to extend the index to " + fileName);
}
EQDBIndexError EQDBIndexError::noTempFile() {
  return EQDBIndexError("Could not create a necessary temporary file");
}

EQDBOutOfBounds::EQDBOutOfBounds() : EQDBIndexError("The list index is out of bounds") {}
EQDBNoData::EQDBNoData(const std::string& fileName) : EQDBIndexError("File " + fileName + " is empty") {}
EQDBReadOnly::EQDBReadOnly(const std::string& fileName)
    : EQDBIndexError(fileName + " is marked as read-only") {}
EQDBNoFile::EQDBNoFile() : EQDBIndexError("Illegal operation - no file assigned") {}
EQDBInvalidPW::EQDBInvalidPW() : EQDBError("The password you have provided is invalid") {}
EQDBBadKey::EQDBBadKey(const std::string& key) : EQDBError("The key '" + key + "' does not exist") {}
EQDBBusy::EQDBBusy(const std::string& fileName)
    : EQDBError("The mailbox " + fileName + " is being saved; please try again in a moment") {}
EQDBAborted::EQDBAborted(const std::string& fileName)
    : EQDBError("Packing " + fileName + " was stopped; the file is as it was") {}
EQDBNoCompress::EQDBNoCompress() : EQDBError("Insufficient memory to compress or expand") {}

// Takes the error as an argument instead of reading errno, because cleanup calls made after the
// failure may change errno. Callers save it first when they must clean up.
EQDBFileError EQDBFileError::fromErrno(int err, const std::string& fileName) {
  std::string text;
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      text = "Could not find the file " + fileName;
      break;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
    case EIO:
      text = "The drive you are trying to access is not ready";
      break;
    case EMFILE:
    case ENFILE:
      text = "No more file handles are available";
      break;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // On Linux both names have the same value, and two equal case labels do not compile.
    case EWOULDBLOCK:
#endif
      text = "The file " + fileName + " seems to be in use by another program";
      break;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      text = "The drive is full";
      break;
    default:
      // EACCES has no case of its own, so on Linux it ends here as number 13.
      text = "Unidentified problem -  " + std::to_string(err);
      break;
  }
  EQDBFileError e(text);
  // The inherited constructor takes only the text; without this line errorNumber() would return 0.
  e.m_errno = err;
  return e;
}

// The text equals that of EQDBIndexError::duplicateKey, but the types are siblings: a handler for
// EQDBIndexError does not catch this one.
EQDBListError EQDBListError::duplicateKey() { return EQDBListError("Duplicate keys are not allowed"); }
EQDBListError EQDBListError::outOfBounds() { return EQDBListError("The list index is out of bounds"); }
EQDBListError EQDBListError::noMemory() { return EQDBListError("Insufficient memory to compress or expand"); }

}  // namespace parlivo::store
