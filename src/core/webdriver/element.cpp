/*
 * Turns each operation on an element into one command on the session it shares, with the element's
 * id as a parameter of the command. Replies are checked for their JSON type before they are
 * converted, so a malformed one surfaces as ProtocolError and not as a JSON library exception.
 * Errors thrown by the session pass through untouched.
 */
#include "webdriver/element.hpp"

#include "webdriver/error.hpp"
#include "webdriver/session.hpp"

namespace quellvar::webdriver {

namespace {

bool flag_of(const nlohmann::json& value, const char* what) {
    if (!value.is_boolean()) throw ProtocolError(std::string(what) + " is not true or false");
    return value.get<bool>();
}

}  // namespace

Element::Element(std::shared_ptr<Session> session, std::string id)
    : session_(std::move(session)), id_(std::move(id)) {}

// Passing `this` gives the session the element to search from.
Element Element::find_element(const By& by) const { return session_->find_one(by, this); }

std::vector<Element> Element::find_elements(const By& by) const {
    return session_->find_all(by, this);
}

std::string Element::text() const {
    const nlohmann::json value =
        session_->execute(Command::GetElementText, nullptr, {.element_id = id_});
    if (!value.is_string()) throw ProtocolError("the element's text is not text");
    return value.get<std::string>();
}

// Handed back unchecked, unlike text(): a property may be a string, number, boolean, null or
// object, so the caller must test the type.
nlohmann::json Element::property(const std::string& name) const {
    return session_->execute(Command::GetElementProperty, nullptr,
                             {.element_id = id_, .name = name});
}

bool Element::is_enabled() const {
    return flag_of(session_->execute(Command::IsElementEnabled, nullptr, {.element_id = id_}),
                   "the element's enabled state");
}

bool Element::is_displayed() const {
    return flag_of(session_->execute(Command::IsElementDisplayed, nullptr, {.element_id = id_}),
                   "the element's displayed state");
}

void Element::clear() const {
    session_->execute(Command::ElementClear, nullptr, {.element_id = id_});
}

void Element::send_keys(const std::string& text) const {
    session_->execute(Command::ElementSendKeys, {{"text", text}}, {.element_id = id_});
}

void Element::click() const {
    session_->execute(Command::ElementClick, nullptr, {.element_id = id_});
}

}  // namespace quellvar::webdriver
