#pragma once
// The exception tree of the storage engine, with every fixed text in one
// place. Each exception builds its whole message in the constructor, so
// what() points at storage owned by the exception object.
//
//   EQDBError
//     EQDBIndexError            damaged file, duplicate key, index memory, temporary file
//       EQDBOutOfBounds         ItemIndex outside the items
//       EQDBNoData              reading or moving in a file without items
//       EQDBReadOnly            a change on a read-only file
//       EQDBNoFile              an operation with no file open
//     EQDBInvalidPW             password check failed
//     EQDBBadKey                an administrative key that does not exist
//     EQDBNoCompress            no memory for compression buffers
//     EQDBFileError             a file that cannot be opened, created or written
//     EQDBListError             key list misuse
//     EQDBBusy                  a change while the file is being written
//     EQDBAborted               a pack given up because the program closes
#include <stdexcept>
#include <string>

namespace parlivo::store {

class EQDBError : public std::runtime_error {
 public:
  explicit EQDBError(const std::string& message) : std::runtime_error(message) {}
};

class EQDBIndexError : public EQDBError {
 public:
  using EQDBError::EQDBError;
  // "The file %s is not a valid QDB file"
  static EQDBIndexError invalidFile(const std::string& fileName);
  // "Duplicate keys are not allowed"
  static EQDBIndexError duplicateKey();
  // "Not enough memory to extend the index to %s"
  static EQDBIndexError noIndexMemory(const std::string& fileName);
  // "Could not create a necessary temporary file"
  static EQDBIndexError noTempFile();
};

class EQDBOutOfBounds : public EQDBIndexError {
 public:
  // "The list index is out of bounds"
  EQDBOutOfBounds();
};

class EQDBNoData : public EQDBIndexError {
 public:
  // "File %s is empty"
  explicit EQDBNoData(const std::string& fileName);
};

class EQDBReadOnly : public EQDBIndexError {
 public:
  // "%s is marked as read-only"
  explicit EQDBReadOnly(const std::string& fileName);
};

class EQDBNoFile : public EQDBIndexError {
 public:
  // "Illegal operation - no file assigned"
  EQDBNoFile();
};

class EQDBInvalidPW : public EQDBError {
 public:
  // "The password you have provided is invalid"
  EQDBInvalidPW();
};

class EQDBBadKey : public EQDBError {
 public:
  // "The key '%s' does not exist"
  explicit EQDBBadKey(const std::string& key);
};

class EQDBNoCompress : public EQDBError {
 public:
  // "Insufficient memory to compress or expand"
  EQDBNoCompress();
};

class EQDBFileError : public EQDBError {
 public:
  using EQDBError::EQDBError;
  // Turns an errno value from a failed open, create, read, write, sync or
  // rename of `fileName` into the matching message (the one errno mapping of
  // the store):
  //   ENOENT, ENOTDIR            "Could not find the file %s"
  //   ENXIO, ENODEV, ENOMEDIUM,
  //   EIO                        "The drive you are trying to access is not ready"
  //   EMFILE, ENFILE             "No more file handles are available"
  //   EBUSY, ETXTBSY, EAGAIN,
  //   EWOULDBLOCK                "The file %s seems to be in use by another program"
  //   ENOSPC, EDQUOT             "The drive is full"
  //   anything else              "Unidentified problem -  %s" with the errno number
  static EQDBFileError fromErrno(int err, const std::string& fileName);
  int errorNumber() const { return m_errno; }

 private:
  int m_errno = 0;
};

class EQDBListError : public EQDBError {
 public:
  using EQDBError::EQDBError;
  static EQDBListError duplicateKey();  // "Duplicate keys are not allowed"
  static EQDBListError outOfBounds();   // "The list index is out of bounds"
  static EQDBListError noMemory();      // "Insufficient memory to compress or expand"
};

// A write is running on this file (the pump runs events while it waits
// for the disk); changing, closing or packing the file must wait for it.
class EQDBBusy : public EQDBError {
 public:
  // "The mailbox %s is being saved; please try again in a moment"
  explicit EQDBBusy(const std::string& fileName);
};

// A pack stopped on request before the new file replaced the old one: the
// file on disk is as it was.
class EQDBAborted : public EQDBError {
 public:
  // "Packing %s was stopped; the file is as it was"
  explicit EQDBAborted(const std::string& fileName);
};

}  // namespace parlivo::store
