/*
 * Tests the API client against a fake HTTP server in three respects: the result returned, the text
 * printed and the requests received. A test scripts the server's answer first, points a client at
 * its base URL, makes the call under output capture and then compares. Lead registration is
 * expected to fall back to a local sign-up with one warning line when no usable answer comes,
 * while progress reports stay silent even when they fail. Timed tests check that a refused
 * connection returns quickly and a silent server is given up on after about five seconds.
 */
#include "net/api_client.hpp"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_http_server.hpp"

namespace quellvar {

// For messages of failed expectations.
void PrintTo(const LeadRegistration& r, std::ostream* os) {
    *os << "{" << std::boolalpha << r.ok << ", \"" << r.message << "\"}";
}

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::FakeHttpServer;
using Clock = std::chrono::steady_clock;

const std::string kWarning = "Server Connection Warning: ";

// A steady clock does not jump when the system time is set, so the time limits in the tests stay
// meaningful.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Everything the call printed, standard output and standard error apart.
struct Console {
    std::string out;
    std::string err;
};

// Runs the call between starting and collecting both captures. The capture covers the whole
// process and googletest allows one per stream at a time, so these calls must not be nested.
template <typename Call>
Console capture_console(Call call) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    call();
    Console console;
    console.out = ::testing::internal::GetCapturedStdout();
    console.err = ::testing::internal::GetCapturedStderr();
    return console;
}

// The one warning line, with a non-empty description, and nothing else.
void expect_warning_only(const Console& console) {
    EXPECT_TRUE(console.out.starts_with(kWarning)) << console.out;
    // The final newline takes one character after the prefix, so the extra 1 demands at least one
    // character of description.
    EXPECT_GT(console.out.size(), kWarning.size() + 1) << console.out;
    EXPECT_TRUE(console.out.ends_with("\n"));
    // If the first newline is also the last character, the output is exactly one line.
    EXPECT_EQ(console.out.find('\n'), console.out.size() - 1) << console.out;
    EXPECT_EQ(console.err, "");
}

std::vector<std::string> member_names(const std::string& body) {
    // ordered_json keeps members as they stand in the text; plain json would sort them by key and
    // hide the order sent.
    const ordered_json object = ordered_json::parse(body);
    std::vector<std::string> names;
    for (const auto& item : object.items()) names.push_back(item.key());
    return names;
}

// One table row: status, body and content_type script the server, and ok, message and warning are
// what the client must produce. The pointers own nothing, so their text must outlive the tests.
struct ReplyCase {
    const char* name;
    int status;
    const char* body;
    const char* content_type;
    bool ok;
    const char* message;
    bool warning;
};

// Shows a failing case by its name instead of a dump of the struct's bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class RegisterLeadReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(RegisterLeadReplyTest, ResultAndConsoleFollowTheReply) {
    const ReplyCase& c = GetParam();
    FakeHttpServer server;
    server.reply("POST", "/leads/register/", c.status, c.body, c.content_type);
    QuellvarAPIClient client(server.base_url());

    LeadRegistration result;
    // The lambda fills result by reference, since the capture helper returns only the printed
    // text.
    Console console = capture_console(
        [&] { result = client.register_lead("Ann Lee", "ann@x.org", "+14155552671"); });

    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(result, (LeadRegistration{c.ok, c.message}));
    if (c.warning) {
        expect_warning_only(console);
    } else {
        EXPECT_EQ(console.out, "");
        EXPECT_EQ(console.err, "");
    }
    // A single request shows that the client neither retried nor followed a redirect.
    EXPECT_EQ(server.requests().size(), 1u);
}

// A value nested 100,000 deep, as a hostile file or peer might send: copying
// or freeing it whole would overflow the stack.
std::string nested(const std::string& before, const std::string& after) {
    return before + std::string(100000, '[') + std::string(100000, ']') + after;
}
// A named constant keeps the text alive for the c_str() pointer in the table; a temporary would
// leave it dangling.
const std::string kDeepError = nested(R"({"error": )", "}");

constexpr const char* kJson = "application/json";
constexpr const char* kHtml = "text/html";
constexpr const char* kLocal = "Registered locally.";

// The rows expect status 200 alone to mean success, whatever the body. Under another status, a
// JSON object is a refusal that carries its "error" value, or a general message if there is none,
// as for 201 with "{}". A body that is no JSON object, or one nested too deeply, counts as a local
// sign-up with a warning. Row names become part of the test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, RegisterLeadReplyTest,
    ::testing::Values(
        ReplyCase{"ok_json", 200, R"({"error":"ignored"})", kJson, true,
                  "Lead registered successfully.", false},
        ReplyCase{"ok_body_not_read", 200, "<html>", kHtml, true, "Lead registered successfully.",
                  false},
        ReplyCase{"created_is_not_success", 201, "{}", kJson, false, "Failed to register lead.",
                  false},
        ReplyCase{"refused_with_text", 400, R"({"error":"Email already registered.","x":1})", kJson,
                  false, "Email already registered.", false},
        ReplyCase{"refused_non_ascii", 409, R"({"error":"Correo ya registrado: \u00f1"})", kJson,
                  false, "Correo ya registrado: ñ", false},
        ReplyCase{"refused_empty_text", 400, R"({"error":""})", kJson, false, "", false},
        // An error that is not text is shown as its JSON text.
        ReplyCase{"refused_with_object", 400, R"({"error":{"email":["taken"]}})", kJson, false,
                  R"({"email":["taken"]})", false},
        ReplyCase{"refused_with_list", 422, R"({"error":["a","b"]})", kJson, false, R"(["a","b"])",
                  false},
        ReplyCase{"refused_with_number", 400, R"({"error":42})", kJson, false, "42", false},
        ReplyCase{"refused_with_null", 400, R"({"error":null})", kJson, false, "null", false},
        ReplyCase{"html_page", 500, "<html><body>Server Error</body></html>", kHtml, true, kLocal,
                  true},
        ReplyCase{"empty_body", 404, "", kHtml, true, kLocal, true},
        ReplyCase{"json_array", 400, R"([{"error":"x"}])", kJson, true, kLocal, true},
        ReplyCase{"json_string", 400, R"("error")", kJson, true, kLocal, true},
        ReplyCase{"json_number", 503, "7", kJson, true, kLocal, true},
        ReplyCase{"json_null", 400, "null", kJson, true, kLocal, true},
        ReplyCase{"error_nested_100000_deep", 400, kDeepError.c_str(), kJson, true, kLocal, true},
        // Redirects are not followed: the 3xx reply is judged like any other.
        ReplyCase{"redirect_empty", 302, "", kHtml, true, kLocal, true},
        ReplyCase{"redirect_json", 301, R"({"error":"moved"})", kJson, false, "moved", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegisterLeadTest, SendsTheFourMembersInOrderWithAPlusFreeLink) {
    FakeHttpServer server;
    server.reply("POST", "/leads/register/", 200, "");
    QuellvarAPIClient client(server.base_url());

    client.register_lead("José Ñúñez", "Jose@Example.com", "+14155552671");
    // Pluses at the start, in the middle and doubled tell removing every plus from removing just
    // the first: the link must end in 1415555, while the number is sent unchanged.
    client.register_lead("A", "a@b.c", "+1+415++555");

    auto requests = server.requests();
    // Stops the test here on a wrong count, because the code below indexes both requests.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/leads/register/");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(
            member_names(request.body),
            (std::vector<std::string>{"full_name", "email", "whatsapp_number", "whatsapp_link"}));
    }
    const std::string wa = addresses::WHATSAPP_URL;
    // Comparing json objects ignores member order, which is why the names were checked separately
    // above.
    EXPECT_EQ(json::parse(requests[0].body), (json{{"full_name", "José Ñúñez"},
                                                   {"email", "Jose@Example.com"},
                                                   {"whatsapp_number", "+14155552671"},
                                                   {"whatsapp_link", wa + "14155552671"}}));
    EXPECT_EQ(json::parse(requests[1].body)["whatsapp_number"], "+1+415++555");
    EXPECT_EQ(json::parse(requests[1].body)["whatsapp_link"], wa + "1415555");
}

TEST(RegisterLeadTest, UnreachableServerCountsAsLocalSignUpWithoutWaiting) {
    QuellvarAPIClient client("http://127.0.0.1:" + std::to_string(testing::closed_port()));
    LeadRegistration result;
    auto start = Clock::now();
    Console console = capture_console([&] { result = client.register_lead("A", "a@b.c", "+1"); });
    // Well below the five-second timeout, so passing shows that the refusal itself ended the call.
    EXPECT_LT(seconds_since(start), 2.0);
    EXPECT_EQ(result, (LeadRegistration{true, kLocal}));
    expect_warning_only(console);
}

TEST(RegisterLeadTest, SilentServerCountsAsLocalSignUpAfterFiveSeconds) {
    FakeHttpServer server;
    server.hang("POST", "/leads/register/");
    QuellvarAPIClient client(server.base_url());
    LeadRegistration result;
    auto start = Clock::now();
    Console console = capture_console([&] { result = client.register_lead("A", "a@b.c", "+1"); });
    const double elapsed = seconds_since(start);
    // The lower bound proves the client really waited; the upper one leaves room for a slow
    // machine.
    EXPECT_GT(elapsed, 4.0);
    EXPECT_LT(elapsed, 9.0);
    EXPECT_EQ(result, (LeadRegistration{true, kLocal}));
    expect_warning_only(console);
    EXPECT_NE(console.out.find("timed out"), std::string::npos) << console.out;
}

// Sends the email as a string, an array and a boolean to show that the JSON value goes out as it
// is, not turned into text.
TEST(ReportProgressTest, SendsEmailAsStoredAndCountInOrder) {
    FakeHttpServer server;
    server.reply("POST", "/leads/progress/", 200, "{}");
    QuellvarAPIClient client(server.base_url());

    Console console = capture_console([&] {
        client.report_progress(json("ann@x.org"), 20);
        client.report_progress(json::array({1, "a"}), 3);
        // Too large for 32 bits, so any narrowing on the way would change the count.
        client.report_progress(json(true), 8'000'000'000);
    });

    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/leads/progress/");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(member_names(request.body), (std::vector<std::string>{"email", "valid_count"}));
    }
    EXPECT_EQ(json::parse(requests[0].body), (json{{"email", "ann@x.org"}, {"valid_count", 20}}));
    EXPECT_EQ(json::parse(requests[1].body)["email"], json::array({1, "a"}));
    const json third = json::parse(requests[2].body);
    EXPECT_EQ(third["email"], json(true));
    // Needed beside the equality check, because json also compares 8e9 as equal to this integer.
    EXPECT_TRUE(third["valid_count"].is_number_integer());
    EXPECT_EQ(third["valid_count"], 8'000'000'000);
}

TEST(ReportProgressTest, EveryOutcomeIsSilent) {
    FakeHttpServer server;
    server.reply("POST", "/leads/progress/", 500, "<html>", "text/html");
    // The extra path prefix lets one server answer 500 to one client and hang for another.
    server.hang("POST", "/slow/leads/progress/");
    QuellvarAPIClient failing(server.base_url());
    QuellvarAPIClient refused("http://127.0.0.1:" + std::to_string(testing::closed_port()));
    QuellvarAPIClient silent(server.base_url() + "/slow");

    double silent_seconds = 0;
    Console console = capture_console([&] {
        failing.report_progress(json("a@b.c"), 1);
        refused.report_progress(json("a@b.c"), 1);
        // Started after the first two calls so that only the hanging one is timed.
        auto start = Clock::now();
        silent.report_progress(json("a@b.c"), 1);
        silent_seconds = seconds_since(start);
    });

    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
    EXPECT_GT(silent_seconds, 4.0);
    EXPECT_LT(silent_seconds, 9.0);
    // The refused client never reaches this server, so two of the three calls are counted, the
    // hanging one included.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(ApiClientTest, SharedInstanceUsesTheBuiltInAddress) {
    EXPECT_EQ(api_client.base_url(), addresses::WEBSITE_URL);
}

}  // namespace
}  // namespace quellvar
