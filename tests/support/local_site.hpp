#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quellvar::testing {

// A web server on 127.0.0.1 (a free port) serving what the test puts in it.
// Pages may be added or changed while it runs.
class LocalSite {
  public:
    struct Resource {
        std::string body;
        std::string content_type = "text/html; charset=utf-8";
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers = {};
    };
    // Answers every request that no resource matches.
    using Fallback = std::function<void(const httplib::Request&, httplib::Response&)>;

    LocalSite();
    ~LocalSite();
    LocalSite(const LocalSite&) = delete;
    LocalSite& operator=(const LocalSite&) = delete;

    void put(const std::string& path, Resource resource);
    void page(const std::string& path, std::string html) { put(path, {std::move(html)}); }
    void fallback(Fallback handler);

    // http://127.0.0.1:<port><path>
    std::string url(const std::string& path = "") const;
    int port() const { return port_; }
    // Requests received for a path (query strings left out).
    int hits(const std::string& path) const;

  private:
    void handle(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Resource> resources_;
    std::map<std::string, int> hits_;
    Fallback fallback_;
};

}  // namespace quellvar::testing
