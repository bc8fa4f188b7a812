#pragma once
// The failures of the message-format unit. Each carries its fixed text,
// built in the constructor so what() points at storage the object owns.
#include <stdexcept>
#include <string>

namespace parlivo::mime {

// Base of every failure raised by core/mime.
class EMimeError : public std::runtime_error {
 public:
  explicit EMimeError(const std::string& text) : std::runtime_error(text) {}
};

// A character outside the uuencode alphabet: "Oops..." from the decoder.
// The only failure that leaves TWybMsg::Parse, which names the attachment:
// "Oops... The uuencoded attachment \"<name>\" holds a character outside
// the uuencode alphabet."
class EUUDecodeError : public EMimeError {
 public:
  EUUDecodeError() : EMimeError("Oops...") {}
  explicit EUUDecodeError(const std::string& attachmentName)
      : EMimeError("Oops... The uuencoded attachment \"" + attachmentName +
                   "\" holds a character outside the uuencode alphabet.") {}
};

// Reading from or seeking in a write-only filter stream:
// "Invalid stream operation".
class EStreamError : public EMimeError {
 public:
  EStreamError() : EMimeError("Invalid stream operation") {}
};

// TAttachedFile::SaveToFile without data ("Invalid op.") or when the file
// cannot be written ("Cannot create file \"<path>\". <reason>").
class EAttachmentError : public EMimeError {
 public:
  explicit EAttachmentError(const std::string& text) : EMimeError(text) {}
};

}  // namespace parlivo::mime
