#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

namespace quellvar::testing {

// The name of every thread a fake server answers on (at most 15 bytes).
inline constexpr const char* FAKE_SITE_THREAD_NAME = "fake-site";

// One request as the fake server received it.
struct RecordedRequest {
    std::string method;
    std::string path;  // without the query
    httplib::Headers headers;
    httplib::Params params;  // decoded query parameters
    std::string body;
    std::chrono::steady_clock::time_point received;

    std::string header(const std::string& name) const;
    // A query parameter, else a field of a form sent in the body.
    std::string param(const std::string& name) const;
};

// The tests' one stand-in for a server of the outside world, on 127.0.0.1
// and an ephemeral port, serving from a thread of its own for the life of
// the object: web pages for the browser (the FMCSA site, test pages), the
// services the program's HTTP clients call (the lead server, the open-data
// portal, the ChromeDriver downloads) and a scripted ChromeDriver for the
// protocol tests.
//
// Tests give it one handler per method and path, or a fallback for any
// request; handlers may be added or replaced while it runs. Every request is
// recorded before its handler runs, also those without a handler, which get
// 404 and an empty body. It can also hang a request (for time-outs) and
// serve HTTPS with a given certificate.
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
    // base_url() followed by path.
    std::string url(const std::string& path) const { return base_url() + path; }

    // Answers method + exact path (query not included) with handler.
    void on(const std::string& method, const std::string& path, Handler handler);
    // Answers requests that no handler matches.
    void fallback(Handler handler);
    // Answers with a fixed status, body, content type and extra headers.
    void reply(const std::string& method, const std::string& path, int status, std::string body,
               std::string content_type = "application/json",
               std::vector<std::pair<std::string, std::string>> headers = {});
    // Serves an HTML page to GET.
    void page(const std::string& path, std::string html);
    // Accepts the request and never answers, until the server stops.
    void hang(const std::string& method, const std::string& path);
    // Every answer from now on waits `delay` first, as a distant server's.
    void delay_answers(std::chrono::milliseconds delay);

    // Sleeps up to `duration`, less if the server stops; true when it stopped.
    // For handlers that answer slowly.
    bool wait_for_stop(std::chrono::milliseconds duration);

    std::vector<RecordedRequest> requests() const;
    // How many requests came for path (query not included), any method.
    int hits(const std::string& path) const;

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
    Handler fallback_;
    std::chrono::milliseconds delay_{0};
    std::vector<RecordedRequest> requests_;
};

// A loopback port that was just bound and closed: connecting to it is refused.
int closed_port();

// A loopback port that takes every connection and resets it (TCP RST) once
// the request has come, before any answer: what a broken proxy or a
// firewall in the way may do. Serves from a thread of its own for the life
// of the object.
class ConnectionResetter {
  public:
    ConnectionResetter();
    ~ConnectionResetter();
    ConnectionResetter(const ConnectionResetter&) = delete;
    ConnectionResetter& operator=(const ConnectionResetter&) = delete;

    int port() const { return port_; }
    // Connections reset so far.
    int resets() const { return resets_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> resets_{0};
    std::thread thread_;
};

// Writes a self-signed certificate for 127.0.0.1 into `folder` (cert.pem,
// key.pem) for the TLS server; false when openssl cannot make one.
bool make_self_signed_certificate(const std::filesystem::path& folder);

}  // namespace quellvar::testing
