// The client against a fake ChromeDriver: how replies become values and
// errors, and how explicit waits treat them. No browser involved.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <set>

#include "fake_http_server.hpp"
#include "webdriver/error.hpp"
#include "webdriver/session.hpp"
#include "webdriver/wait.hpp"

namespace quellvar::webdriver {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;

// A ChromeDriver that answers every request with the same reply.
void reply_always(FakeHttpServer& fake, int status, std::string body) {
    fake.fallback([status, body](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/json; charset=utf-8");
    });
}

TEST(WebDriverErrors, EveryW3CCodeKeepsItsKind) {
    struct Case {
        const char* code;
        int status;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"element click intercepted", 400, ErrorKind::ElementClickIntercepted},
        {"element not interactable", 400, ErrorKind::ElementNotInteractable},
        {"insecure certificate", 400, ErrorKind::InsecureCertificate},
        {"invalid argument", 400, ErrorKind::InvalidArgument},
        {"invalid cookie domain", 400, ErrorKind::InvalidCookieDomain},
        {"invalid element state", 400, ErrorKind::InvalidElementState},
        {"invalid selector", 400, ErrorKind::InvalidSelector},
        {"invalid session id", 404, ErrorKind::InvalidSessionId},
        {"javascript error", 500, ErrorKind::JavascriptError},
        {"move target out of bounds", 500, ErrorKind::MoveTargetOutOfBounds},
        {"no such alert", 404, ErrorKind::NoSuchAlert},
        {"no such cookie", 404, ErrorKind::NoSuchCookie},
        {"no such element", 404, ErrorKind::NoSuchElement},
        {"no such frame", 404, ErrorKind::NoSuchFrame},
        {"no such window", 404, ErrorKind::NoSuchWindow},
        {"no such shadow root", 404, ErrorKind::NoSuchShadowRoot},
        {"script timeout", 500, ErrorKind::ScriptTimeout},
        {"session not created", 500, ErrorKind::SessionNotCreated},
        {"stale element reference", 404, ErrorKind::StaleElementReference},
        {"detached shadow root", 404, ErrorKind::DetachedShadowRoot},
        {"timeout", 500, ErrorKind::Timeout},
        {"unable to set cookie", 500, ErrorKind::UnableToSetCookie},
        {"unable to capture screen", 500, ErrorKind::UnableToCaptureScreen},
        {"unexpected alert open", 500, ErrorKind::UnexpectedAlertOpen},
        {"unknown command", 404, ErrorKind::UnknownCommand},
        {"unknown error", 500, ErrorKind::UnknownError},
        {"unknown method", 405, ErrorKind::UnknownMethod},
        {"unsupported operation", 500, ErrorKind::UnsupportedOperation},
        {"a code from the future", 500, ErrorKind::UnknownError},
    };
    FakeHttpServer fake;
    auto session = Session::attach(fake.base_url(), "s1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const nlohmann::json reply = {
            {"value",
             {{"error", c.code},
              {"message", std::string(c.code) + ": what happened\n  (Session info: chrome=156.0)"},
              {"stacktrace", "#0 0x55d0 <unknown>"}}}};
        reply_always(fake, c.status, reply.dump());
        try {
            session->find_element(By::css("#x"));
            ADD_FAILURE() << "no error";
        } catch (const W3CError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.http_status(), c.status);
            EXPECT_EQ(e.is_no_such_element(), c.kind == ErrorKind::NoSuchElement);
            // What the log shows: ChromeDriver's message without the build line.
            EXPECT_STREQ(e.what(), (std::string(c.code) + ": what happened").c_str());
        }
    }
}

TEST(WebDriverErrors, RepliesOutsideTheProtocolAreProtocolErrors) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* message_part;
    };
    const Case cases[] = {
        {"html page", 200, "<html>proxy error</html>", "is not JSON (HTTP 200): <html>proxy"},
        {"no value member", 200, R"({"status":0})", "has no \"value\""},
        {"failure without error", 500, R"({"value":null})", "without saying why (HTTP 500)"},
        {"error code not text", 404, R"({"value":{"error":7,"message":"x"}})", "is malformed"},
        {"value not an element", 200, R"({"value":{"id":"e1"}})", "is no element"},
    };
    FakeHttpServer fake;
    auto session = Session::attach(fake.base_url(), "s1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reply_always(fake, c.status, c.body);
        try {
            session->find_element(By::css("#x"));
            ADD_FAILURE() << "no error";
        } catch (const ProtocolError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

TEST(WebDriverErrors, UnreachableChromeDriverIsATransportError) {
    std::string url;
    {
        FakeHttpServer gone;
        url = gone.base_url();
    }
    auto session = Session::attach(url, "s1", 2s);
    try {
        session->title();
        FAIL() << "no error";
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("no reply from ChromeDriver to GET " + url +
                                             "/session/s1/title"),
                  std::string::npos)
            << e.what();
    }
}

TEST(WebDriverSession, CommandsShareOneConnectionAndStopAfterQuit) {
    FakeHttpServer fake;
    std::mutex mutex;
    std::set<int> client_ports;
    std::vector<std::string> requests;
    fake.fallback([&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        client_ports.insert(req.remote_port);
        requests.push_back(req.method + " " + req.path + " " + req.body);
        res.set_content(R"({"value":"Page"})", "application/json");
    });
    auto session = Session::attach(fake.base_url(), "s1");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(session->title(), "Page");
    EXPECT_EQ(client_ports.size(), 1u);

    fake.fallback([&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        requests.push_back(req.method + " " + req.path + " " + req.body);
        res.set_content(R"({"value":null})", "application/json");
    });
    session->quit();
    EXPECT_EQ(requests.back(), "DELETE /session/s1 ");
    const size_t sent = requests.size();
    try {
        session->title();
        FAIL() << "a command after quit went through";
    } catch (const W3CError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::InvalidSessionId);
    }
    session->quit();
    EXPECT_EQ(requests.size(), sent);
}

// A condition that plays back a script of outcomes, one per check.
enum class Step { NotYet, Missing, Stale, Value };

Condition<int> scripted(std::vector<Step> steps, int& calls) {
    return {"the scripted thing", [steps, &calls](Session&) -> std::optional<int> {
                const Step step = steps[std::min<size_t>(calls, steps.size() - 1)];
                ++calls;
                switch (step) {
                    case Step::NotYet:
                        return std::nullopt;
                    case Step::Missing:
                        throw W3CError("no such element", "no such element: #x");
                    case Step::Stale:
                        throw W3CError("stale element reference", "stale element reference: gone");
                    case Step::Value:
                        return 42;
                }
                return std::nullopt;
            }};
}

TEST(WebDriverWait, PollsUntilTheConditionHoldsAndLetsOtherErrorsThrough) {
    enum class Outcome { Value, Stale, TimedOut };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Outcome outcome;
        int calls;  // 0: more than one, not counted exactly
    };
    const Case cases[] = {
        {"met at once", {Step::Value}, Outcome::Value, 1},
        {"not yet, then met", {Step::NotYet, Step::Missing, Step::Value}, Outcome::Value, 3},
        {"another error ends the wait", {Step::Missing, Step::Stale}, Outcome::Stale, 2},
        {"never met", {Step::Missing}, Outcome::TimedOut, 0},
    };
    FakeHttpServer unused;
    auto session = Session::attach(unused.base_url(), "s1");
    const Wait wait(*session, 300ms, 20ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        const auto started = std::chrono::steady_clock::now();
        try {
            EXPECT_EQ(wait.until(scripted(c.steps, calls)), 42);
            EXPECT_EQ(c.outcome, Outcome::Value);
        } catch (const TimeoutError& e) {
            EXPECT_EQ(c.outcome, Outcome::TimedOut);
            EXPECT_STREQ(e.what(), "timed out after 0.3 s waiting for the scripted thing");
            EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
        } catch (const W3CError& e) {
            EXPECT_EQ(c.outcome, Outcome::Stale);
            EXPECT_EQ(e.kind(), ErrorKind::StaleElementReference);
        }
        if (c.calls > 0) {
            EXPECT_EQ(calls, c.calls);
        } else {
            EXPECT_GT(calls, 5);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    }
}

TEST(WebDriverBy, ClassNamesBecomeEscapedClassSelectors) {
    EXPECT_EQ(By::class_name("vehType").value, ".vehType");
    EXPECT_EQ(By::class_name("a.b").value, ".a\\.b");
    EXPECT_EQ(By::class_name("1st").value, ".\\31 st");
    EXPECT_EQ(By::class_name("x y").value, ".x\\ y");
}

}  // namespace
}  // namespace quellvar::webdriver
