#include "net/transport_error.hpp"

namespace quellvar::http {

std::string_view to_string(TransportErrorKind kind) {
    switch (kind) {
        case TransportErrorKind::Timeout:
            return "time-out";
        case TransportErrorKind::Refused:
            return "refused";
        case TransportErrorKind::NameNotResolved:
            return "name not resolved";
        case TransportErrorKind::Tls:
            return "TLS";
        case TransportErrorKind::TooLarge:
            return "reply too large";
        case TransportErrorKind::Other:
            break;
    }
    return "other";
}

TransportError::TransportError(TransportErrorKind kind, const std::string& message)
    : kind_(kind), message_(message) {}

}  // namespace quellvar::http
