/*
 * Runs small loopback servers inside the test process. Requests enter through catch-all httplib
 * routes and meet in dispatch(), which records them and picks a handler by method and exact path,
 * then the fallback, then 404. One mutex guards the handler table, the request log, the delay and
 * the stop flag; handlers run without it, so they may block or call back into the server. The
 * destructor raises the stop flag before it joins, which frees handlers waiting on it. The rest
 * gives tests a refused port, a listener that resets connections and a throwaway certificate.
 */
#include "fake_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace quellvar::testing {

// A missing header and one sent with an empty value both give an empty string.
std::string RecordedRequest::header(const std::string& name) const {
    // httplib compares header names without regard to case.
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

// The query wins even when its value is empty: with "?a=" and a body of "a=1", param("a") is
// empty. The body is parsed as a form on each call, whatever its content type.
std::string RecordedRequest::param(const std::string& name) const {
    if (auto it = params.find(name); it != params.end()) return it->second;
    // A form sent in the body.
    httplib::Params form;
    httplib::detail::parse_query_text(body, form);
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

namespace {

class NamedPool final : public httplib::TaskQueue {
  public:
    explicit NamedPool(std::size_t threads) : pool_(threads) {}
    void enqueue(std::function<void()> task) override {
        // The wrapped pool starts its own threads, so the name is set from inside each task;
        // setting it again on the same thread changes nothing.
        pool_.enqueue([task = std::move(task)] {
            ::pthread_setname_np(::pthread_self(), FAKE_SITE_THREAD_NAME);
            task();
        });
    }
    void shutdown() override { pool_.shutdown(); }

  private:
    httplib::ThreadPool pool_;
};

}  // namespace

FakeHttpServer::FakeHttpServer() : FakeHttpServer(std::make_unique<httplib::Server>(), false) {}

FakeHttpServer::FakeHttpServer(const std::string& cert_path, const std::string& key_path)
    : FakeHttpServer(std::make_unique<httplib::SSLServer>(cert_path.c_str(), key_path.c_str()),
                     true) {}

// Both public constructors end here. A throw below comes before the thread starts, so there is
// nothing to join.
FakeHttpServer::FakeHttpServer(std::unique_ptr<httplib::Server> server, bool tls)
    : server_(std::move(server)), tls_(tls) {
    if (!server_->is_valid()) throw std::runtime_error("fake server: cannot set up the server");
    // Each browser keeps several connections open; several browsers at once
    // (and a Grid's) need more threads than the library's default.
    // The pool's threads carry a name of their own, so that a benchmark can
    // tell the site's processor time from the program's in one process.
    server_->new_task_queue = [] { return new NamedPool(64); };
    auto route = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    // httplib sees one pattern per method, registered before the loop starts; the real lookup is
    // left to dispatch(), so on() can change handlers under the mutex while requests are served.
    const std::string any = ".*";
    server_->Get(any, route);
    server_->Post(any, route);
    server_->Put(any, route);
    server_->Patch(any, route);
    server_->Delete(any, route);
    server_->Options(any, route);

    // Binding happens here and not on the thread, so that port_ is set and a failure can be thrown
    // to the caller.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake server: cannot bind 127.0.0.1");
    thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), FAKE_SITE_THREAD_NAME);
        server_->listen_after_bind();
    });
    // stop() does nothing until the loop runs, so the destructor waits for it.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so that a handler between testing the flag and going to sleep can't
        // miss the notification. It must precede the join, which waits for running handlers, hung
        // ones included.
        stopping_ = true;
    }
    stopped_cv_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeHttpServer::base_url() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

void FakeHttpServer::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // A second call for the same method and path replaces the first; a request already dispatched
    // finishes with the copy it took.
    handlers_[{method, path}] = std::move(handler);
}

void FakeHttpServer::fallback(Handler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
}

void FakeHttpServer::reply(const std::string& method, const std::string& path, int status,
                           std::string body, std::string content_type,
                           std::vector<std::pair<std::string, std::string>> headers) {
    // The lambda holds its own copies, since it outlives this call and may answer many requests.
    on(method, path,
       [status, body, content_type, headers](const httplib::Request&, httplib::Response& res) {
           res.status = status;
           for (const auto& [name, value] : headers) res.set_header(name, value);
           res.set_content(body, content_type.c_str());
       });
}

void FakeHttpServer::page(const std::string& path, std::string html) {
    reply("GET", path, 200, std::move(html), "text/html; charset=utf-8");
}

// The wait gives up the mutex while it sleeps, so other requests go on, but each hung request
// occupies one pool thread until the server stops.
void FakeHttpServer::hang(const std::string& method, const std::string& path) {
    on(method, path, [this](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex_);
        stopped_cv_.wait(lock, [this] { return stopping_; });
        res.status = 503;
    });
}

bool FakeHttpServer::wait_for_stop(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    // Gives the flag's value at the end: false after the full duration, true at once if the server
    // is already stopping.
    return stopped_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

void FakeHttpServer::delay_answers(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Counts requests as they arrive, so those still hanging or delayed, and those answered 404, are
// included.
int FakeHttpServer::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(requests_.begin(), requests_.end(),
                      [&](const RecordedRequest& r) { return r.path == path; }));
}

void FakeHttpServer::dispatch(const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({request.method, request.path, request.headers, request.params,
                             request.body, std::chrono::steady_clock::now()});
        auto it = handlers_.find({request.method, request.path});
        // The handler is copied out to be called after the lock is released: hang() and
        // wait_for_stop() lock the same mutex and would deadlock otherwise.
        handler = it != handlers_.end() ? it->second : fallback_;
        delay = delay_;
    }
    if (delay > std::chrono::milliseconds(0)) std::this_thread::sleep_for(delay);
    if (handler) {
        handler(request, response);
    } else {
        response.status = 404;
    }
}

int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("closed_port: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname() then writes back into address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("closed_port: bind failed");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

ConnectionResetter::ConnectionResetter() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("connection resetter: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        throw std::runtime_error("connection resetter: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), FAKE_SITE_THREAD_NAME);
        for (;;) {
            // Connections are taken one at a time; the next waits in the backlog until this one
            // has been reset.
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;  // shut down
            // The request first, so that the reset meets a sent request.
            char buffer[4096];
            (void)::recv(connection, buffer, sizeof buffer, 0);
            // Lingering on with a zero timeout makes close() drop the connection with an RST in
            // place of the normal FIN.
            const linger abort{1, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            ::close(connection);
            ++resets_;
        }
    });
}

ConnectionResetter::~ConnectionResetter() {
    ::shutdown(listener_, SHUT_RDWR);
    // Shutting the listener down wakes the blocked accept() with an error, which ends the loop.
    // The descriptor is closed after the join, so its number can't be reused while the thread
    // still works with it.
    thread_.join();
    ::close(listener_);
}

bool make_self_signed_certificate(const std::filesystem::path& folder) {
    // The key is left without a passphrase (-nodes), so loading it prompts for nothing. The
    // address is also given as a subjectAltName, where TLS clients look when they check an IP
    // address.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        (folder / "key.pem").string() + " -out " + (folder / "cert.pem").string() +
        " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace quellvar::testing
