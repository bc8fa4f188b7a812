#pragma once
// The failures of the mail transport and the error numbers it reports.
//
// Socket errors carry the Windows Sockets numbers the program has always
// reported (callers and users know 10061 and 11001); TLS failures carry the
// Windows secure-channel numbers. Every exception builds its whole text in
// the constructor, so what() points at storage the object owns.
#include <stdexcept>
#include <string>

namespace parlivo::transport {

// Error numbers given to OnError by the socket layer.
namespace sockerr {
inline constexpr int kInterrupted = 10004;         // WSAEINTR
inline constexpr int kAccessDenied = 10013;        // WSAEACCES
inline constexpr int kAddressInUse = 10048;        // WSAEADDRINUSE
inline constexpr int kNetworkDown = 10050;         // WSAENETDOWN
inline constexpr int kNetworkUnreachable = 10051;  // WSAENETUNREACH
inline constexpr int kConnectionAborted = 10053;   // WSAECONNABORTED
inline constexpr int kConnectionReset = 10054;     // WSAECONNRESET
inline constexpr int kNotConnected = 10057;        // WSAENOTCONN
inline constexpr int kTimedOut = 10060;            // WSAETIMEDOUT
inline constexpr int kConnectionRefused = 10061;   // WSAECONNREFUSED
inline constexpr int kHostUnreachable = 10065;     // WSAEHOSTUNREACH
inline constexpr int kHostNotFound = 11001;        // WSAHOST_NOT_FOUND
inline constexpr int kTryAgain = 11002;            // WSATRY_AGAIN
inline constexpr int kNoRecovery = 11003;          // WSANO_RECOVERY
inline constexpr int kNoData = 11004;              // WSANO_DATA
inline constexpr int kSecureChannel = 12157;       // TLS could not be set up
inline constexpr int kSecureFailure = 12175;       // the certificate was refused
}  // namespace sockerr

// Base of every transport failure; code() is the number reported to OnError.
class ETransportError : public std::runtime_error {
 public:
  ETransportError(int code, const std::string& text) : std::runtime_error(text), m_code(code) {}
  int code() const { return m_code; }

 private:
  int m_code;
};

// A failed lookup, connect, send or receive; code() is a Windows Sockets number.
class ESocketError : public ETransportError {
 public:
  using ETransportError::ETransportError;
};

// No byte arrived (or could be sent) within the time-out. code() is 10060.
class ETimeoutError : public ESocketError {
 public:
  explicit ETimeoutError(int seconds);
};

// The server closed the connection while a reply was awaited.
class EConnectionClosed : public ESocketError {
 public:
  EConnectionClosed();
};

// A line from the server grew past the limit without a line end.
class ELineTooLong : public ETransportError {
 public:
  explicit ELineTooLong(size_t limit);
};

// TLS could not be set up or the certificate was refused. For a refused
// certificate the text names the reason and the SHA-256 fingerprint, and
// fingerprint() holds it so the caller can offer to trust it.
class ETlsError : public ESocketError {
 public:
  ETlsError(int code, const std::string& text, std::string fingerprint = {})
      : ESocketError(code, text), m_fingerprint(std::move(fingerprint)) {}
  const std::string& fingerprint() const { return m_fingerprint; }

 private:
  std::string m_fingerprint;
};

// A call the component's state does not allow ("Not connected.",
// "Invalid Op. Not connected.", a missing From field); raised to the
// caller, never reported through OnError.
class EWybTransportError : public std::runtime_error {
 public:
  explicit EWybTransportError(const std::string& text) : std::runtime_error(text) {}
};

// The text for an errno value of a failed socket call, e.g. "Connection refused".
int socketErrorFromErrno(int err);
std::string socketErrorText(int code);

}  // namespace parlivo::transport
