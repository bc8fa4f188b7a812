/*
 * Maps errno values to the sockerr codes that socket errors carry, and those codes to fixed
 * English texts. The two functions chain: ECONNREFUSED becomes kConnectionRefused, which gives
 * "Connection refused". The exception constructors set their code and message themselves, so their
 * texts differ from the table's for the same code.
 */
#include "core/transport/transport_errors.h"

#include <cerrno>

namespace parlivo::transport {

// Shares kTimedOut with an ETIMEDOUT from the system; the type and the text tell the two apart.
ETimeoutError::ETimeoutError(int seconds)
    : ESocketError(sockerr::kTimedOut, "No answer from the server within the time-out of " +
                                           std::to_string(seconds) + " seconds") {}

// Carries the same code as a reset connection, so a caller that takes a close for a normal end, as
// httpsPostForm does, has to catch the type.
EConnectionClosed::EConnectionClosed()
    : ESocketError(sockerr::kConnectionReset, "The server closed the connection") {}

// Built directly on ETransportError with code 0, so a handler for ESocketError does not catch it.
ELineTooLong::ELineTooLong(size_t limit)
    : ETransportError(0, "The server sent a line longer than " + std::to_string(limit) + " bytes") {}

int socketErrorFromErrno(int err) {
  switch (err) {
    case EINTR:
      return sockerr::kInterrupted;
    case EACCES:
    case EPERM:
      return sockerr::kAccessDenied;
    case EADDRINUSE:
      return sockerr::kAddressInUse;
    case ENETDOWN:
      return sockerr::kNetworkDown;
    case ENETUNREACH:
      return sockerr::kNetworkUnreachable;
    // EPIPE, a write to a connection that is already closed, is reported like an abort.
    case ECONNABORTED:
    case EPIPE:
      return sockerr::kConnectionAborted;
    case ECONNRESET:
      return sockerr::kConnectionReset;
    case ENOTCONN:
      return sockerr::kNotConnected;
    case ETIMEDOUT:
      return sockerr::kTimedOut;
    case ECONNREFUSED:
      return sockerr::kConnectionRefused;
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return sockerr::kHostUnreachable;
    // Unlisted values, 0 included, are reported as a reset, so the errno itself is lost here.
    default:
      return sockerr::kConnectionReset;
  }
}

// One place for the fixed texts of the socket errors.
std::string socketErrorText(int code) {
  switch (code) {
    case sockerr::kInterrupted:
      return "Interrupted function call";
    case sockerr::kAccessDenied:
      return "Permission denied";
    case sockerr::kAddressInUse:
      return "Address already in use";
    case sockerr::kNetworkDown:
      return "Network is down";
    case sockerr::kNetworkUnreachable:
      return "Network is unreachable";
    case sockerr::kConnectionAborted:
      return "Software caused connection abort";
    case sockerr::kConnectionReset:
      return "Connection reset by peer";
    case sockerr::kNotConnected:
      return "Socket is not connected";
    case sockerr::kTimedOut:
      return "Connection timed out";
    case sockerr::kConnectionRefused:
      return "Connection refused";
    case sockerr::kHostUnreachable:
      return "No route to host";
    // socketErrorFromErrno does not return this code or the named ones below it; they have to come
    // from elsewhere.
    case sockerr::kHostNotFound:
      return "Host not found";
    case sockerr::kTryAgain:
      return "Non-authoritative host not found";
    case sockerr::kNoRecovery:
      return "This is a non-recoverable error";
    case sockerr::kNoData:
      return "Valid name, no data record of requested type";
    case sockerr::kSecureChannel:
      return "A secure connection could not be established";
    case sockerr::kSecureFailure:
      return "The server certificate was refused";
    default:
      return "Socket error " + std::to_string(code);
  }
}

}  // namespace parlivo::transport
