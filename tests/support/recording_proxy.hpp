#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quellvar::testing {

// An HTTP proxy on 127.0.0.1 that forwards nothing: it reads the head of
// every request sent to it (plain requests and CONNECT alike), keeps its
// first line and answers 502. For tests that show what a browser or client
// would send through a user's proxy.
class RecordingProxy {
  public:
    RecordingProxy();
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    int port() const { return port_; }
    // "GET http://host:port/path HTTP/1.1", "CONNECT host:443 HTTP/1.1", ...
    std::vector<std::string> request_lines() const;

  private:
    void serve();

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace quellvar::testing
