#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webdriver/by.hpp"

namespace quellvar::webdriver {

class Session;

// The key under which the protocol passes an element reference.
inline constexpr const char* ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

// An element of the page: the session plus the id ChromeDriver gave it. The
// reference goes stale when the page changes under it; commands then throw
// W3CError "stale element reference".
class Element {
  public:
    Element(std::shared_ptr<Session> session, std::string id);

    const std::string& id() const { return id_; }
    Session& session() const { return *session_; }

    // W3C "Find Element From Element" / "Find Elements From Element".
    Element find_element(const By& by) const;
    std::vector<Element> find_elements(const By& by) const;

    // W3C "Get Element Text": the rendered text, as a user would see it.
    std::string text() const;
    // W3C "Get Element Property", e.g. "innerHTML" or "value"; null when the
    // element has no such property.
    nlohmann::json property(const std::string& name) const;
    // W3C "Is Element Enabled".
    bool is_enabled() const;
    // ChromeDriver's displayedness check (the protocol's appendix algorithm).
    bool is_displayed() const;

    // W3C "Element Clear", "Element Send Keys", "Element Click". Key codes
    // are in keys.hpp.
    void clear() const;
    void send_keys(const std::string& text) const;
    void click() const;

    // The reference object the protocol uses, e.g. as a script argument.
    nlohmann::json reference() const { return {{ELEMENT_KEY, id_}}; }

    bool operator==(const Element& other) const { return id_ == other.id_; }

  private:
    std::shared_ptr<Session> session_;
    std::string id_;
};

// Lets an Element stand in a json value: {"script args", element}.
inline void to_json(nlohmann::json& j, const Element& element) { j = element.reference(); }

}  // namespace quellvar::webdriver
