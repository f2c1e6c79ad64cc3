/*
 * Accepts connections on a loopback port and handles them one at a time on a single thread. For
 * each one, serve() reads the request head, stores its first line under mutex_, answers and closes
 * the connection. The destructor sets stopping_, which that thread checks between connections.
 */
#include "recording_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quellvar::testing {

RecordingProxy::RecordingProxy() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("RecordingProxy: cannot listen on 127.0.0.1");
    }
    // The zeroed address asked for port 0, so the real number comes from getsockname().
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

RecordingProxy::~RecordingProxy() {
    stopping_ = true;
    // Joining first keeps the listener open for as long as serve() may still poll it.
    thread_.join();
    ::close(listener_);
}

std::vector<std::string> RecordingProxy::request_lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void RecordingProxy::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 100 ms limit lets an idle loop notice stopping_ soon.
        if (::poll(&waiting, 1, 100) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // The request's head, read for up to two seconds.
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd readable{client, POLLIN, 0};
            // The limit applies to each wait, so it starts afresh after every piece received.
            if (::poll(&readable, 1, 2000) <= 0) break;
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        if (!head.empty()) {
            std::lock_guard lock(mutex_);
            // Without a line end find() gives npos, and all that arrived is kept.
            lines_.push_back(head.substr(0, head.find("\r\n")));
        }
        static const char answer[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
        (void)!::write(client, answer, sizeof answer - 1);
        ::close(client);
    }
}

}  // namespace quellvar::testing
