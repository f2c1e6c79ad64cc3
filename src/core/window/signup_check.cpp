/*
 * Validates the sign-up form and normalises its values. The checks run in the order name, email,
 * phone, and the first failure ends them, so the phone library sees a number only after the other
 * two have passed.
 */
#include "window/signup_check.hpp"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include "shared/unicode_text.hpp"
#include "shared/utf8.hpp"

namespace quellvar {

std::variant<std::string, SignUpData> check_sign_up(const std::string& name,
                                                    const std::string& email,
                                                    const std::string& whatsapp) {
    const std::string trimmed_name = trim(name);
    // The length is that of the decoded text after trimming, so " A " counts as one and is
    // refused.
    if (name.empty() || utf8::decode(trimmed_name).size() < 2) return std::string(NAME_MESSAGE);

    if (email.empty() || email.find('@') == std::string::npos ||
        email.find('.') == std::string::npos) {
        return std::string(EMAIL_MESSAGE);
    }

    std::string phone = trim(whatsapp);
    // An empty field becomes a lone "+", which does not parse, so blank input ends in the parse
    // message.
    if (!phone.starts_with('+')) phone = "+" + phone;

    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    PhoneNumber number;
    // "ZZ" is the unknown region: the number has to bring its own country code.
    if (util.Parse(phone, "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR) {
        return std::string(PHONE_PARSE_MESSAGE);
    }
    if (!util.IsValidNumber(number)) return std::string(PHONE_INVALID_MESSAGE);
    std::string e164;
    util.Format(number, PhoneNumberUtil::E164, &e164);
    if (e164.empty()) return std::string(PHONE_PARSE_MESSAGE);

    return SignUpData{trimmed_name, trim(email), e164};
}

std::string stored_email(const std::string& email) { return to_lower(trim(email)); }

}  // namespace quellvar
