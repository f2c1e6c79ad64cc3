#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace quellvar::testing {

// One request as the fake server received it.
struct RecordedRequest {
    std::string method;
    std::string path;  // without the query
    httplib::Headers headers;
    httplib::Params params;  // decoded query parameters
    std::string body;

    std::string header(const std::string& name) const;
    std::string param(const std::string& name) const;
};

// An HTTP server on 127.0.0.1 and an ephemeral port, serving from a thread of
// its own for the life of the object. Tests give it one handler per method
// and path; every request is recorded before its handler runs, also those
// without a handler, which get 404 and an empty body.
class FakeHttpServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    FakeHttpServer();
    // Serves HTTPS with the given PEM certificate and private key.
    FakeHttpServer(const std::string& cert_path, const std::string& key_path);
    ~FakeHttpServer();  // releases blocked handlers, stops and joins
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" ("https://..." for HTTPS), no trailing slash.
    std::string base_url() const;

    // Answers method + exact path (query not included) with handler.
    void on(const std::string& method, const std::string& path, Handler handler);
    // Answers with a fixed status, body and content type.
    void reply(const std::string& method, const std::string& path, int status, std::string body,
               std::string content_type = "application/json");
    // Accepts the request and never answers, until the server stops.
    void hang(const std::string& method, const std::string& path);

    // Sleeps up to `duration`, less if the server stops; true when it stopped.
    // For handlers that answer slowly.
    bool wait_for_stop(std::chrono::milliseconds duration);

    std::vector<RecordedRequest> requests() const;

  private:
    explicit FakeHttpServer(std::unique_ptr<httplib::Server> server, bool tls);
    void dispatch(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable stopped_cv_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;
    std::vector<RecordedRequest> requests_;
};

// A loopback port that was just bound and closed: connecting to it is refused.
int closed_port();

}  // namespace quellvar::testing
