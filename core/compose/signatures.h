#pragma once
// Signatures: PV35_Signatures.ini lists them (one section per signature,
// named after it, in list order, with the text file's name under
// "Filename"); each text lives in its own file in the signatures folder,
// one line per line, lines ended by CR LF. The default signature is only a
// name, "Signatures"/"DefaultSig" of the options file.
//
// Nothing is cached: every call opens the files it needs. Paths come from
// shell::paths(). Failures are reported through the reporter given (the
// process-wide one when null) with the texts below; no function throws.
#include <string>
#include <vector>

#include "core/shell/error_reporter.h"

namespace parlivo::compose {

// Section names of the list file, in file order.
std::vector<std::string> signatureNames();
bool signatureExists(const std::string& name);

// The signatures folder + the section's "FileName"; the folder alone when
// the section or the key is missing.
std::string GetSignatureFileName(const std::string& name);

// The lines of the signature's text file. False without a message when no
// file exists there (or the name has no file); an unreadable file is
// reported as "'<reason>' has occured while loading the signature '<name>'"
// and gives false.
bool LoadSignatureText(const std::string& name, std::vector<std::string>& lines,
                       ErrorReporter* reporter = nullptr);

// Writes lines to path, or to a new unique "Signature<n>.sig" in the
// signatures folder when path is empty, then records the file name under
// the section (created when new). A write failure is reported as
// "'<reason>' has occured while saving a signature to <file name>" and the
// name is recorded all the same. Returns whether the text was written.
bool SaveSignatureText(const std::string& name, const std::vector<std::string>& lines,
                       const std::string& path, ErrorReporter* reporter = nullptr);

std::string GetDefaultSignature();
void SetDefaultSignature(const std::string& name);

// --- what the management window does, without the window ---

// A new signature under name with a new file; it becomes the default when
// there is none or the list was empty before.
bool createSignature(const std::string& name, const std::vector<std::string>& lines,
                     ErrorReporter* reporter = nullptr);
// The properties dialog's OK for the row at index, whose name was oldName:
// a changed name renames the section in place (the default follows), then
// the text is written to the signature's existing file.
bool updateSignature(int index, const std::string& oldName, const std::string& newName,
                     const std::vector<std::string>& lines, ErrorReporter* reporter = nullptr);
// An in-place edit of the row's caption: the section at index takes the new
// name; the default follows.
bool renameSignatureAt(int index, const std::string& oldName, const std::string& newName);
// Deletes the text file, erases the section and clears the default when it
// named this signature.
bool deleteSignature(const std::string& name);

// Text lines of a file as the program reads and writes them: split at
// CR LF, CR or LF, a final line end closing the last line.
std::vector<std::string> splitTextLines(const std::string& text);
std::string joinTextLines(const std::vector<std::string>& lines);
// Reads a text file's lines; throws std::runtime_error naming the reason.
std::vector<std::string> readTextFileLines(const std::string& path);

}  // namespace parlivo::compose
