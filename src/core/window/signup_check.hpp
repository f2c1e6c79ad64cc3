#pragma once

#include <string>
#include <variant>

namespace quellvar {

// The three values of the sign-up form, ready to send.
struct SignUpData {
    std::string full_name;        // trimmed
    std::string email;            // trimmed, letter case as typed
    std::string whatsapp_number;  // E.164
};

// Checks the form in order and returns the first failure's message, or the
// values to send. The phone number must carry its country calling code; a
// missing "+" is put in front.
std::variant<std::string, SignUpData> check_sign_up(const std::string& name,
                                                    const std::string& email,
                                                    const std::string& whatsapp);

// The address as the settings file keeps it: trimmed and lower-cased.
std::string stored_email(const std::string& email);

inline constexpr const char* NAME_MESSAGE = "Please enter your full name.";
inline constexpr const char* EMAIL_MESSAGE = "Please enter a valid email address.";
inline constexpr const char* PHONE_PARSE_MESSAGE =
    "Could not parse phone number. Ensure format like +14155552671.";
inline constexpr const char* PHONE_INVALID_MESSAGE =
    "Invalid WhatsApp number. Include valid country code (e.g. +1...).";

}  // namespace quellvar
