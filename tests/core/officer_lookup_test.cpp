/*
 * Checks how fetch_officer_names turns a carrier's number and legal name into an officer's full
 * and first name, by running it against a local HTTP server. A test scripts the server's reply
 * first, makes the lookup, then compares the returned names, the requests the server recorded and
 * the lines that reached the log callback. Two outcomes share the same empty names: a quiet "no
 * officer" and a failure, and just the log tells them apart. The table of replies draws that
 * border; the remaining tests cover the query, refused and silent connections, log callbacks that
 * are empty or throw, and the proxy.
 */
#include "net/officer_lookup.hpp"

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_http_server.hpp"
#include "settings/run_options.hpp"

namespace quellvar {

// For messages of failed expectations.
void PrintTo(const OfficerNames& n, std::ostream* os) {
    *os << "{\"" << n.full_name << "\", \"" << n.first_name << "\"}";
}

namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using Clock = std::chrono::steady_clock;
using Names = OfficerNames;

constexpr const char* kPath = "/resource/az4n-8mr2.json";

// GoogleTest builds a new fixture for each test and each table row, so requests and log lines
// never carry over and the counts below can be exact.
class OfficerLookupTest : public ::testing::Test {
  protected:
    // The 5s limit keeps a broken lookup from stalling the suite. A test of the default limit has
    // to call fetch_officer_names itself.
    Names lookup(std::string_view dot, std::string_view legal_name, const std::string& url) {
        return fetch_officer_names(dot, legal_name, log, url, 5s);
    }
    Names lookup(std::string_view dot, std::string_view legal_name) {
        return lookup(dot, legal_name, server.base_url());
    }

    FakeHttpServer server;
    std::vector<std::string> lines;
    // Captures the fixture by pointer and appends without a lock, so the callback must run on the
    // test's own thread while the fixture lives.
    LogCallback log = [this](const std::string& line) { lines.push_back(line); };
};

TEST_F(OfficerLookupTest, SendsTheCleanedNumberAsTheOnlyQueryValue) {
    struct Case {
        const char* page;
        const char* sent;
    };
    // The cleaning drops each ".0" in a single pass and trims the outer blanks. "10.05" loses the
    // ".0" in its middle and becomes "105"; "1..00" loses its second dot and first zero, and the
    // "1.0" left over is not scanned again. The last row holds query syntax, which has to arrive
    // escaped as one value.
    const Case cases[] = {
        {"1234567", "1234567"},
        {"1234567.0", "1234567"},
        {" \t1234567 \n", "1234567"},
        {"10.05", "105"},  // every ".0", not only a trailing one
        {"1..00", "1.0"},  // one pass: what a removal joins stays
        {" 12 34.0 ", "12 34"},
        {"1&dot_number=2#x", "1&dot_number=2#x"},
    };
    // An empty array is a quiet "no officer", so the log must still be empty after all the
    // lookups.
    server.reply("GET", kPath, 200, "[]");
    for (const Case& c : cases) lookup(c.page, "X");

    auto requests = server.requests();
    // Must be an ASSERT: the loop below indexes cases by request number and would read past the
    // array if there were more requests.
    ASSERT_EQ(requests.size(), std::size(cases));
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(cases[i].page);
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].path, kPath);
        // An unescaped "&" in the last case would arrive as a second dot_number, which this count
        // catches.
        ASSERT_EQ(requests[i].params.size(), 1u);
        EXPECT_EQ(requests[i].param("dot_number"), cases[i].sent);
        EXPECT_FALSE(requests[i].headers.count("X-App-Token"));
        EXPECT_FALSE(requests[i].headers.count("User-Agent"));
    }
    EXPECT_TRUE(lines.empty());
}

TEST_F(OfficerLookupTest, NoNumberSendsNothing) {
    // The number is judged after cleaning: " .0.0 " loses both ".0" and its blanks, leaving
    // nothing to ask for. "N/A" counts as no number as well, with or without blanks around it.
    for (const char* dot : {"", "   ", "N/A", " N/A ", ".0", " .0.0 "}) {
        EXPECT_EQ(lookup(dot, "ACME"), Names()) << dot;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(lines.empty());
}

// The texts are plain pointers, so whatever they point to must outlive the test run. `warns`
// separates a failure from a quiet empty result, which the names alone cannot show.
struct ReplyCase {
    const char* name;
    int status;
    const char* body;
    const char* page_name;
    const char* full;
    const char* first;
    bool warns;
};

// Without this GoogleTest would print a failing row's parameter as raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class OfficerReplyTest : public OfficerLookupTest,
                         public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(OfficerReplyTest, NamesAndLogFollowTheReply) {
    const ReplyCase& c = GetParam();
    server.reply("GET", kPath, c.status, c.body);

    // The number goes in as "1234567.0" while the warning must name "1234567", so the log is held
    // to the cleaned form too.
    EXPECT_EQ(lookup("1234567.0", c.page_name), (Names{c.full, c.first}));
    if (c.warns) {
        ASSERT_EQ(lines.size(), 1u);
        const std::string prefix = "API Warning for DOT 1234567: ";
        EXPECT_TRUE(lines[0].starts_with(prefix)) << lines[0];
        EXPECT_GT(lines[0].size(), prefix.size()) << lines[0];
    } else {
        // The message is evaluated only when the expectation fails, that is when a line exists, so
        // lines[0] is in range.
        EXPECT_TRUE(lines.empty()) << lines[0];
    }
}

// A value nested 100,000 deep, as a hostile file or peer might send: copying
// or freeing it whole would overflow the stack.
std::string nested(const std::string& before, const std::string& after) {
    return before + std::string(100000, '[') + std::string(100000, ']') + after;
}
// Kept at namespace scope because its table row stores just the c_str() pointer, which is read
// when the test runs.
const std::string kDeepReply = nested("", "");

// Both arguments must be string literals holding JSON text, quotes included, as they are joined to
// their neighbours at compile time. That lets a row pass null or a bare number where a name
// belongs.
#define RECORD(legal, officer) "[{\"legal_name\":" legal ",\"company_officer_1\":" officer "}]"

// Empty JSON values ([], {}, null, 0, "") mean no officer, while other values that are not an
// array of objects warn. A missing legal_name acts as blank and can match a blank page name, but
// an explicit null warns. The first name ends at the first space, so a tab stays inside it. Row
// names become test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, OfficerReplyTest,
    ::testing::Values(
        // Matches: case and outer blanks of the legal names do not matter.
        ReplyCase{"apostrophe", 200, RECORD("\" ACME TRUCKING LLC\"", "\"  JOHN A O'BRIEN  \""),
                  "Acme Trucking LLC ", "John A O'Brien", "John", false},
        ReplyCase{"hyphen", 200, RECORD("\"ACME\"", "\"MARY-ANN SMITH\""), "acme", "Mary-Ann Smith",
                  "Mary-Ann", false},
        ReplyCase{"single_word", 200, RECORD("\"ACME\"", "\"SMITH\""), "ACME", "Smith", "Smith",
                  false},
        ReplyCase{"tab_does_not_split", 200, RECORD("\"ACME\"", "\"JOHN\\tSMITH\""), "ACME",
                  "John\tSmith", "John\tSmith", false},
        ReplyCase{"non_ascii", 200, RECORD("\"ÉCOLE STRASSE\"", "\"JOSÉ ÑÚÑEZ\""), "école straße",
                  "José Ñúñez", "José", false},
        ReplyCase{"no_legal_name_matches_blank_page_name", 200,
                  R"([{"company_officer_1":"ANN LEE"}])", "  ", "Ann Lee", "Ann", false},
        ReplyCase{"only_first_record", 200,
                  R"([{"legal_name":"ACME","company_officer_1":"ANN LEE"},)"
                  R"({"legal_name":"ACME","company_officer_1":"BOB RAY"}])",
                  "ACME", "Ann Lee", "Ann", false},
        // No officer, no warning.
        ReplyCase{"officer_blanks_only", 200, RECORD("\"ACME\"", "\"   \""), "ACME", "", "", false},
        ReplyCase{"officer_empty", 200, RECORD("\"ACME\"", "\"\""), "ACME", "", "", false},
        ReplyCase{"officer_null", 200, RECORD("\"ACME\"", "null"), "ACME", "", "", false},
        ReplyCase{"officer_missing", 200, R"([{"legal_name":"ACME"}])", "ACME", "", "", false},
        ReplyCase{"comma_differs", 200, RECORD("\"ACME TRUCKING, LLC\"", "\"ANN\""),
                  "ACME TRUCKING LLC", "", "", false},
        ReplyCase{"inner_blanks_differ", 200, RECORD("\"ACME  TRUCKING LLC\"", "\"ANN\""),
                  "ACME TRUCKING LLC", "", "", false},
        ReplyCase{"second_record_not_used", 200,
                  R"([{"legal_name":"OTHER","company_officer_1":"ANN LEE"},)"
                  R"({"legal_name":"ACME","company_officer_1":"BOB RAY"}])",
                  "ACME", "", "", false},
        ReplyCase{"status_404", 404, RECORD("\"ACME\"", "\"ANN\""), "ACME", "", "", false},
        ReplyCase{"status_500", 500, "<html>error</html>", "ACME", "", "", false},
        ReplyCase{"empty_array", 200, "[]", "ACME", "", "", false},
        ReplyCase{"empty_object", 200, "{}", "ACME", "", "", false},
        ReplyCase{"null", 200, "null", "ACME", "", "", false},
        ReplyCase{"zero", 200, "0", "ACME", "", "", false},
        ReplyCase{"empty_text", 200, "\"\"", "ACME", "", "", false},
        // Failures: one warning line.
        ReplyCase{"html", 200, "<html></html>", "ACME", "", "", true},
        ReplyCase{"nested_100000_deep", 200, kDeepReply.c_str(), "ACME", "", "", true},
        ReplyCase{"empty_body", 200, "", "ACME", "", "", true},
        ReplyCase{"text", 200, "\"ACME\"", "ACME", "", "", true},
        ReplyCase{"number", 200, "42", "ACME", "", "", true},
        ReplyCase{"object", 200, R"({"legal_name":"ACME","company_officer_1":"ANN"})", "ACME", "",
                  "", true},
        ReplyCase{"record_not_object", 200, R"(["ACME"])", "ACME", "", "", true},
        ReplyCase{"legal_name_null", 200, RECORD("null", "\"ANN\""), "ACME", "", "", true},
        ReplyCase{"legal_name_number", 200, RECORD("7", "\"ANN\""), "7", "", "", true},
        ReplyCase{"officer_number", 200, RECORD("\"ACME\"", "5"), "ACME", "", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OfficerLookupTest, RefusedConnectionWarnsAtOnce) {
    const std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    auto start = Clock::now();
    EXPECT_EQ(lookup("1234567", "ACME", url), Names());
    // Well below the 5s limit, so a refusal that was merely waited out would fail here.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("API Warning for DOT 1234567: ")) << lines[0];
}

TEST_F(OfficerLookupTest, SilentPortalWarnsAfterTenSeconds) {
    server.hang("GET", kPath);
    auto start = Clock::now();
    // Leaves out the time limit so that the default applies; the bounds below allow some slack
    // around ten seconds.
    Names names = fetch_officer_names(" 1234567.0 ", "ACME", log, server.base_url());
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    EXPECT_EQ(names, Names());
    EXPECT_GT(elapsed, 9.0);
    EXPECT_LT(elapsed, 15.0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("API Warning for DOT 1234567: ")) << lines[0];
    EXPECT_NE(lines[0].find("timed out"), std::string::npos) << lines[0];
    // One request means the timed-out lookup was not tried again.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(OfficerLookupTest, NeverThrowsEvenWithoutOrFromTheLogCallback) {
    // A body that is not JSON forces a warning, so both lookups below have something to log.
    server.reply("GET", kPath, 200, "<html>");
    EXPECT_EQ(fetch_officer_names("1", "A", LogCallback(), server.base_url(), 5s), Names());
    LogCallback throwing = [](const std::string&) { throw std::runtime_error("log closed"); };
    EXPECT_EQ(fetch_officer_names("1", "A", throwing, server.base_url(), 5s), Names());
}

}  // namespace
}  // namespace quellvar

namespace quellvar {
namespace {

// With a proxy set, the lookup goes through it, whatever the site's name: a
// name that no resolver knows still gets its answer, through the proxy.
TEST_F(OfficerLookupTest, ALookupGoesThroughTheProxyItIsGiven) {
    std::vector<std::string> targets;
    // The handler runs on the proxy's thread, hence the lock. The list and the mutex are declared
    // before the proxy so that they are destroyed after it.
    std::mutex mutex;
    FakeHttpServer proxy;
    proxy.fallback([&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        targets.push_back(request.target);
        response.set_content(R"([{"legal_name":"ACME","company_officer_1":"ANN LEE"}])",
                             "application/json");
    });
    // The .invalid domain is reserved and never resolves, so an answer can only have come by way
    // of the proxy.
    const Names names =
        fetch_officer_names("123", "ACME", log, "http://open-data.invalid", 5s,
                            curl_proxy("127.0.0.1:" + std::to_string(proxy.port())));
    EXPECT_EQ(names, (Names{"Ann Lee", "Ann"}));
    std::lock_guard lock(mutex);
    ASSERT_EQ(targets.size(), 1u);
    // A client sends a proxy the absolute URL instead of the bare path, which shows that the host
    // name was passed on unresolved.
    EXPECT_EQ(targets[0], std::string("http://open-data.invalid") + kPath + "?dot_number=123");
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace quellvar
