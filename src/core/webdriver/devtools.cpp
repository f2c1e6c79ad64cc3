#include "webdriver/devtools.hpp"

#include <nlohmann/json.hpp>

#include "net/curl_handle.hpp"
#include "shared/json_reader.hpp"
#include "webdriver/error.hpp"
#include "webdriver/remote_connection.hpp"

namespace quellvar::webdriver {

DevTools::DevTools(std::string address, std::chrono::milliseconds limit)
    : base_url_("http://" + std::move(address)), limit_(limit) {}

std::optional<std::string> DevTools::address_in(const nlohmann::json& capabilities) {
    if (!capabilities.is_object()) return std::nullopt;
    const auto options = capabilities.find("goog:chromeOptions");
    if (options == capabilities.end() || !options->is_object()) return std::nullopt;
    const auto address = options->find("debuggerAddress");
    if (address == options->end() || !address->is_string()) return std::nullopt;
    std::string text = address->get<std::string>();
    // ChromeDriver names the loopback "localhost"; the browser listens on
    // the IPv4 address.
    if (text.starts_with("localhost:")) text.replace(0, 9, "127.0.0.1");
    if (!text.starts_with("127.0.0.1:")) return std::nullopt;
    return text;
}

std::vector<DevTools::Target> DevTools::targets() const {
    // The same plain loopback HTTP that ChromeDriver is spoken to with.
    RemoteConnection connection(limit_);
    const auto reply = connection.request("GET", base_url_ + "/json/list", nullptr);
    const nlohmann::json list = parse_json(reply.body, false);
    if (reply.status != 200 || !list.is_array())
        throw ProtocolError("the browser's DevTools list of targets is not a list (HTTP " +
                            std::to_string(reply.status) + ")");
    std::vector<Target> targets;
    for (const nlohmann::json& item : list) {
        if (!item.is_object()) continue;
        auto text = [&](const char* name) {
            const auto it = item.find(name);
            return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        targets.push_back({text("id"), text("type"), text("url")});
    }
    return targets;
}

void DevTools::close(const std::string& id) const {
    RemoteConnection connection(limit_);
    const auto reply =
        connection.request("GET", base_url_ + "/json/close/" + http::url_escape(id), nullptr);
    // 404: no such target (any more).
    if (reply.status != 200 && reply.status != 404)
        throw ProtocolError("the browser's DevTools endpoint refused to close target " + id +
                            " (HTTP " + std::to_string(reply.status) + ")");
}

}  // namespace quellvar::webdriver
