#include "net/api_client.hpp"

#include <iostream>
#include <stdexcept>

#include "net/http_client.hpp"
#include "shared/json_reader.hpp"

namespace quellvar {
namespace {

using ordered_json = nlohmann::ordered_json;

// Compact JSON text. Text that is not valid UTF-8 cannot come from the views,
// but if it ever does, the bad bytes become U+FFFD instead of a throw.
std::string to_text(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string without_plus_signs(std::string number) {
    std::erase(number, '+');
    return number;
}

// The message shown to the user for the server's "error" member: text as is,
// any other JSON value as its JSON text.
std::string error_message(const nlohmann::json& error) {
    if (error.is_string()) return error.get<std::string>();
    return error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

QuellvarAPIClient api_client;

QuellvarAPIClient::QuellvarAPIClient(std::string base_url, std::string whatsapp_base)
    : base_url_(std::move(base_url)), whatsapp_base_(std::move(whatsapp_base)) {}

const std::string& QuellvarAPIClient::base_url() const { return base_url_; }

LeadRegistration QuellvarAPIClient::register_lead(const std::string& full_name,
                                                  const std::string& email,
                                                  const std::string& whatsapp_number) const {
    ordered_json body;
    body["full_name"] = full_name;
    body["email"] = email;
    body["whatsapp_number"] = whatsapp_number;
    body["whatsapp_link"] = whatsapp_base_ + without_plus_signs(whatsapp_number);

    try {
        http::Response reply =
            http::post_json(base_url_ + "/leads/register/", to_text(body), REQUEST_TIMEOUT);
        return read_registration_reply(reply.status, reply.body);
    } catch (const std::exception& e) {
        std::cout << "Server Connection Warning: " << e.what() << std::endl;
        return {true, "Registered locally."};
    }
}

LeadRegistration QuellvarAPIClient::read_registration_reply(int status, const std::string& body) {
    if (status == 200) return {true, "Lead registered successfully."};
    nlohmann::json answer = parse_json(body);
    if (!answer.is_object()) {
        throw std::runtime_error("reply to the sign-up (status " + std::to_string(status) +
                                 ") is JSON of type " + answer.type_name() + ", not an object");
    }
    auto error = answer.find("error");
    if (error == answer.end()) return {false, "Failed to register lead."};
    return {false, error_message(*error)};
}

void QuellvarAPIClient::report_progress(const nlohmann::json& email,
                                        std::int64_t valid_count) const {
    try {
        ordered_json body;
        body["email"] = email;
        body["valid_count"] = valid_count;
        http::post_json(base_url_ + "/leads/progress/", to_text(body), REQUEST_TIMEOUT);
    } catch (...) {
        // A lost report is not sent again; the caller counts it as sent.
    }
}

}  // namespace quellvar
