/*
 * Checks the sign-up form's validation: check_sign_up takes the three fields as typed and returns
 * either a SignUpData or the one message to show. The first test runs a table of forms through it;
 * the second compares the values it hands on with the address stored_email makes for keeping.
 */
#include "window/signup_check.hpp"

#include <gtest/gtest.h>

namespace quellvar {
namespace {

struct FormCase {
    std::string name, email, phone;
    std::string message;  // empty: passes
    // Compared only for forms that pass, so failing rows leave it out.
    std::string e164 = {};
};

TEST(CheckSignUp, ChecksRunInOrderAndOnlyTheFirstFailureShows) {
    const std::string ok_name = "Ann Lee", ok_email = "ann@example.com", ok_phone = "+14155552671";
    // A phone text with no number in it gets the parse message; one that reads as a number but
    // cannot be real, such as +123, gets the invalid one. Digits without a plus are taken as
    // starting with the country code: 923001234567 becomes +923001234567.
    const std::vector<FormCase> cases = {
        {"", "", "", NAME_MESSAGE},  // everything wrong: the name message only
        {"A", ok_email, ok_phone, NAME_MESSAGE},
        {"   ", ok_email, ok_phone, NAME_MESSAGE},
        {" A ", ok_email, ok_phone, NAME_MESSAGE},
        {"\xC3\x89"
         "a",
         ok_email, ok_phone, "", "+14155552671"},  // two characters, three bytes
        {" Al ", ok_email, ok_phone, "", "+14155552671"},
        {ok_name, "", ok_phone, EMAIL_MESSAGE},
        {ok_name, "ann@example", ok_phone, EMAIL_MESSAGE},
        {ok_name, "ann.example.com", ok_phone, EMAIL_MESSAGE},
        {ok_name, ".@", ok_phone, "", "+14155552671"},  // both anywhere, any order
        {ok_name, ok_email, "", PHONE_PARSE_MESSAGE},
        {ok_name, ok_email, "   ", PHONE_PARSE_MESSAGE},
        {ok_name, ok_email, "call me", PHONE_PARSE_MESSAGE},
        {ok_name, ok_email, "+123", PHONE_INVALID_MESSAGE},
        {ok_name, ok_email, "+1 555 0100", PHONE_INVALID_MESSAGE},
        {ok_name, ok_email, "14155552671", "", "+14155552671"},
        {ok_name, ok_email, " +1 (415) 555-2671 ", "", "+14155552671"},
        {ok_name, ok_email, "923001234567", "", "+923001234567"},
    };
    for (const auto& c : cases) {
        auto result = check_sign_up(c.name, c.email, c.phone);
        SCOPED_TRACE("name=[" + c.name + "] email=[" + c.email + "] phone=[" + c.phone + "]");
        if (c.message.empty()) {
            // The streamed std::get runs only when the assertion fails, that is when the result
            // holds the message; on a passing form it would throw.
            ASSERT_TRUE(std::holds_alternative<SignUpData>(result))
                << std::get<std::string>(result);
            EXPECT_EQ(std::get<SignUpData>(result).whatsapp_number, c.e164);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(result));
            EXPECT_EQ(std::get<std::string>(result), c.message);
        }
    }
}

TEST(CheckSignUp, SendsTrimmedValuesWithTheCaseAsTypedAndStoresLowerCase) {
    auto result = check_sign_up("  Ann Lee \t", "  Ann.Lee@Example.COM ", "+1 415 555 2671");
    ASSERT_TRUE(std::holds_alternative<SignUpData>(result));
    const auto& data = std::get<SignUpData>(result);
    EXPECT_EQ(data.full_name, "Ann Lee");
    EXPECT_EQ(data.email, "Ann.Lee@Example.COM");
    EXPECT_EQ(stored_email("  Ann.Lee@Example.COM "), "ann.lee@example.com");
    // Lower-casing reaches beyond ASCII: Ö and Ü change as well.
    EXPECT_EQ(stored_email("\xC3\x96ZG\xC3\x9CR@X.TR"), "\xC3\xB6zg\xC3\xBCr@x.tr");
}

}  // namespace
}  // namespace quellvar
