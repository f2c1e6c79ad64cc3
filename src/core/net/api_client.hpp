#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "service_addresses.hpp"

namespace quellvar {

// The outcome of a sign-up as the user is told it.
struct LeadRegistration {
    bool ok = false;      // the user may go on
    std::string message;  // what the window shows

    friend bool operator==(const LeadRegistration&, const LeadRegistration&) = default;
};

// Client of the maker's lead server: the sign-up and the progress counts.
// Both calls are best-effort; the program never depends on the server.
class QuellvarAPIClient {
  public:
    // How long one request may take, from connecting to the last byte.
    static constexpr std::chrono::seconds REQUEST_TIMEOUT{5};

    // base_url: scheme and host without a trailing slash. whatsapp_base: the
    // click-to-chat address, ending in "/", that the number is appended to.
    explicit QuellvarAPIClient(std::string base_url = addresses::WEBSITE_URL,
                               std::string whatsapp_base = addresses::WHATSAPP_URL);

    const std::string& base_url() const;

    // Sends the sign-up. {true, "Lead registered successfully."} on status 200;
    // {false, the server's "error" text} when it refuses with a JSON object;
    // {true, "Registered locally."} when the server cannot be reached or its
    // answer cannot be read, after printing "Server Connection Warning: {e}".
    LeadRegistration register_lead(const std::string& full_name, const std::string& email,
                                   const std::string& whatsapp_number) const;

    // What a reply of the lead server to a sign-up tells the user; throws
    // when its answer cannot be read (register_lead then counts the sign-up
    // as local).
    static LeadRegistration read_registration_reply(int status, const std::string& body);

    // Sends the number of records gathered since the last report. The e-mail
    // goes out as stored, whatever its JSON type. Every outcome is ignored.
    void report_progress(const nlohmann::json& email, std::int64_t valid_count) const;

  private:
    std::string base_url_;
    std::string whatsapp_base_;
};

// The one instance the program uses.
extern QuellvarAPIClient api_client;

}  // namespace quellvar
