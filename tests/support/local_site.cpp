/*
 * Serves a table of fixed resources by path, with an optional fallback handler for the rest. GET,
 * POST and DELETE requests all reach handle(), which counts the path and then answers from the
 * table, the fallback or a plain 404. The table, counters and fallback are shared between the
 * test's thread and httplib's threads under mutex_.
 */
#include "local_site.hpp"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace quellvar::testing {

LocalSite::LocalSite() : server_(std::make_unique<httplib::Server>()) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Delete(".*", handler);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("LocalSite: no port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that is already listening.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalSite::~LocalSite() {
    server_->stop();
    thread_.join();
}

// The key has no method, so a GET and a POST to the same path get the same resource.
void LocalSite::put(const std::string& path, Resource resource) {
    std::lock_guard lock(mutex_);
    resources_[path] = std::move(resource);
}

void LocalSite::fallback(Fallback handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
}

std::string LocalSite::url(const std::string& path) const {
    // The path must bring its own leading slash, as in url("/a").
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LocalSite::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

void LocalSite::handle(const httplib::Request& request, httplib::Response& response) {
    Fallback fallback;
    {
        std::lock_guard lock(mutex_);
        // Counted before the lookup, so requests that end in a 404 are included.
        ++hits_[request.path];
        auto it = resources_.find(request.path);
        if (it != resources_.end()) {
            const Resource& r = it->second;
            response.status = r.status;
            for (const auto& [name, value] : r.headers) response.set_header(name, value);
            response.set_content(r.body, r.content_type);
            return;
        }
        // Copied so that it runs after the lock is released and may itself call put() or hits().
        fallback = fallback_;
    }
    if (fallback) {
        fallback(request, response);
    } else {
        response.status = 404;
        response.set_content("not here", "text/plain");
    }
}

}  // namespace quellvar::testing
