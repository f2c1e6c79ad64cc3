// The client against a fake ChromeDriver: how replies become values and
// errors, and how explicit waits treat them. No browser involved.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_http_server.hpp"
#include "webdriver/cancel_token.hpp"
#include "webdriver/error.hpp"
#include "webdriver/session.hpp"
#include "webdriver/wait.hpp"

namespace quellvar::webdriver {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;

// A ChromeDriver that answers every request with the same reply.
void reply_always(FakeHttpServer& fake, int status, std::string body) {
    // Status and body are captured by value because the handler answers requests long after this
    // call has returned. Calling again on the same server puts a new reply in place of the old
    // one, which is how the tests below walk through their cases.
    fake.fallback([status, body](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/json; charset=utf-8");
    });
}

// The kind comes from the error code in the reply's body, while the HTTP status is handed on as it
// was received. A code that is not known, as in the last row, gets the kind UnknownError, yet
// code() still gives the text that was sent.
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
        // ChromeDriver's own, for a browser gone from under the session.
        {"chrome not reachable", 500, ErrorKind::ChromeNotReachable},
        {"disconnected", 500, ErrorKind::Disconnected},
        {"tab crashed", 500, ErrorKind::TabCrashed},
        {"a code from the future", 500, ErrorKind::UnknownError},
    };
    FakeHttpServer fake;
    // One session serves all the cases, so an error reply must not close it. If "invalid session
    // id" did, the rows after it would fail before their request was sent.
    auto session = Session::attach(fake.base_url(), "s1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The message has two lines, and what() must give the first alone: "no such alert: what
        // happened\n  (Session info: chrome=156.0)" becomes "no such alert: what happened".
        const nlohmann::json reply = {
            {"value",
             {{"error", c.code},
              {"message", std::string(c.code) + ": what happened\n  (Session info: chrome=156.0)"},
              {"stacktrace", "#0 0x55d0 <unknown>"}}}};
        reply_always(fake, c.status, reply.dump());
        try {
            session->find_element(By::css("#x"));
            // ADD_FAILURE records the failure and goes on, so the remaining cases still run. An
            // exception of another type is not caught here and ends the whole test as failed.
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

// A reply is checked in stages: that it parses, that it has a "value", that a failure carries an
// error code of type text, and that the value fits the command. Each row breaks one of these, and
// the message must say which.
TEST(WebDriverErrors, RepliesOutsideTheProtocolAreProtocolErrors) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* message_part;
    };
    // Well-formed JSON, but 100,000 arrays deep. It must be refused like a text that does not
    // parse, since following it by recursion could use up the stack. The string has to outlive the
    // cases, which keep just the pointer from c_str().
    const std::string deep =
        R"({"value": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const Case cases[] = {
        {"html page", 200, "<html>proxy error</html>", "is not JSON (HTTP 200): <html>proxy"},
        {"nested 100,000 deep", 200, deep.c_str(), "is not JSON (HTTP 200)"},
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
            // A substring is enough here, because the full message also holds parts that are not
            // under test.
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

// Every transport failure is a webdriver::Error, for the code that handles
// anything going wrong with the browser, and an http::TransportError whose
// kind tells a ChromeDriver that is gone from one that is stuck.
TEST(WebDriverErrors, TransportFailuresAreErrorsWithTheirKind) {
    using http::TransportErrorKind;
    struct Case {
        const char* name;
        std::function<void(FakeHttpServer&)> set_up;  // null: nothing listens
        TransportErrorKind kind;
        const char* message_start;
    };
    const Case cases[] = {
        {"ChromeDriver is gone", nullptr, TransportErrorKind::Refused,
         "no reply from ChromeDriver to GET "},
        {"ChromeDriver never answers",
         [](FakeHttpServer& fake) { fake.hang("GET", "/session/s1/title"); },
         TransportErrorKind::Timeout, "no reply from ChromeDriver to GET "},
        {"a reply without end",
         [](FakeHttpServer& fake) {
             fake.on("GET", "/session/s1/title",
                     [&fake](const httplib::Request&, httplib::Response& res) {
                         // Sends blocks of 1 MiB of spaces, which are legal JSON whitespace, so it
                         // is the client's size cap that ends the reply and not a parse error. The
                         // loop ends when the client hangs up and write() fails, or when the
                         // server is stopped. Without the check for the stop, a client that kept
                         // reading would hold this handler for good.
                         res.set_chunked_content_provider(
                             "application/json", [&fake](size_t, httplib::DataSink& sink) {
                                 const std::string block(1 << 20, ' ');
                                 while (!fake.wait_for_stop(0ms)) {
                                     if (!sink.write(block.data(), block.size())) return false;
                                 }
                                 return false;
                             });
                     });
         },
         TransportErrorKind::TooLarge, "ChromeDriver's reply to GET "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Optional, because the first case needs no server at all. It is declared inside the loop
        // and before the session, so each case starts with fresh routes and the session is gone
        // before its server.
        std::optional<FakeHttpServer> fake;
        std::string url;
        if (c.set_up) {
            fake.emplace();
            c.set_up(*fake);
            url = fake->base_url();
        } else {
            // With no listener on the port the connection is refused at once, which must be told
            // apart from a server that accepts and then stays silent.
            url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
        }
        // Long enough for the reply without end to pass the cap.
        const auto timeout = c.kind == TransportErrorKind::Timeout ? 700ms : 30000ms;
        auto session = Session::attach(url, "s1", timeout);
        const auto started = std::chrono::steady_clock::now();
        try {
            session->title();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // Caught as Error and then cast across to the transport type: the one exception has to
            // be reachable through both bases. The assertion after the cast ends the test before a
            // null pointer could be read.
            const auto* transport = dynamic_cast<const http::TransportError*>(&e);
            ASSERT_NE(transport, nullptr) << e.what();
            EXPECT_EQ(transport->kind(), c.kind) << e.what();
            // rfind with position 0 looks at the start of the text alone, so it gives 0 for a
            // matching prefix and npos otherwise, without searching the rest.
            EXPECT_EQ(std::string(e.what()).rfind(c.message_start + url + "/session/s1/title", 0),
                      0u)
                << e.what();
            // Both bases offer what(), and they must give the same text whichever type the caller
            // caught.
            EXPECT_STREQ(transport->what(), e.what());
        }
        // The timeout must really bound the call: the silent server, with 700 ms, has to be given
        // up within 2.7 s.
        EXPECT_LT(std::chrono::steady_clock::now() - started, timeout + 2s);
    }
    // The same failure again, caught directly by its transport type, as code that knows nothing of
    // webdriver::Error would do it.
    try {
        Session::attach("http://127.0.0.1:" + std::to_string(testing::closed_port()), "s1")
            ->title();
        ADD_FAILURE() << "no error";
    } catch (const http::TransportError& e) {
        EXPECT_EQ(e.kind(), http::TransportErrorKind::Refused);
    }
}

// The "data" member is kept as JSON of whatever type it came in. When it is absent data() is null,
// and an absent stack trace is an empty string, so neither makes the error reply malformed.
TEST(WebDriverErrors, ErrorRepliesKeepTheirDataAndStackTrace) {
    struct Case {
        const char* name;
        nlohmann::json value;
        nlohmann::json data;
        const char* stacktrace;
    };
    // In nlohmann's braces a list of pairs that start with a text becomes an object, and other
    // lists become arrays. So {{"text", "Leave?"}} is an object with one member, while {"a", 1,
    // nullptr} is an array of three.
    const Case cases[] = {
        {"an alert's text",
         {{"error", "unexpected alert open"},
          {"message", "unexpected alert open: {Alert text : Leave?}"},
          {"stacktrace", "#0 0x55d0 <unknown>\n#1 0x55d1 <unknown>"},
          {"data", {{"text", "Leave?"}}}},
         {{"text", "Leave?"}},
         "#0 0x55d0 <unknown>\n#1 0x55d1 <unknown>"},
        {"data of another type",
         {{"error", "unknown error"}, {"message", "x"}, {"data", {"a", 1, nullptr}}},
         {"a", 1, nullptr},
         ""},
        {"neither",
         {{"error", "no such element"}, {"message", "no such element: #x"}},
         nullptr,
         ""},
    };
    FakeHttpServer fake;
    auto session = Session::attach(fake.base_url(), "s1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reply_always(fake, 500, nlohmann::json({{"value", c.value}}).dump());
        try {
            session->find_element(By::css("#x"));
            ADD_FAILURE() << "no error";
        } catch (const W3CError& e) {
            EXPECT_EQ(e.data(), c.data);
            EXPECT_EQ(e.stacktrace(), c.stacktrace);
            // A copy, as a caller that keeps the error has it.
            const W3CError kept = e;
            EXPECT_EQ(kept.data(), c.data);
        }
    }
}

// Session and Element look elements up through the same code: the same
// replies give the same values and the same errors.
TEST(WebDriverSession, ElementLookupsFromThePageAndFromAnElementReadRepliesAlike) {
    FakeHttpServer fake;
    auto session = Session::attach(fake.base_url(), "s1");
    // Built from an id without a lookup, so no request is needed for it. The id "e1" then shows up
    // in the paths of the lookups made from it.
    const Element parent(session, "e1");
    const By by = By::css("#x");
    const nlohmann::json one = {{ELEMENT_KEY, "e2"}};
    // This is an array, since its items are objects and not pairs: [{key: "e2"}, {key: "e3"}]. The
    // line above, a single pair, gives one object.
    const nlohmann::json two = {one, {{ELEMENT_KEY, "e3"}}};
    struct Case {
        const char* path;
        std::function<std::vector<std::string>()> look_up;
        const char* wrong_reply_error;
    };
    auto ids = [](const std::vector<Element>& elements) {
        std::vector<std::string> result;
        for (const auto& e : elements) result.push_back(e.id());
        return result;
    };
    // The single lookups wrap their id in a vector, so that all four can be compared in the same
    // way. The lambdas refer to the session, the parent and the locator above, which outlive them.
    const Case cases[] = {
        {"/session/s1/element", [&] { return std::vector{session->find_element(by).id()}; },
         "ChromeDriver's reply for css selector \"#x\" is no element: {\"id\":\"e9\"}"},
        {"/session/s1/element/e1/element",
         [&] { return std::vector{parent.find_element(by).id()}; },
         "ChromeDriver's reply for css selector \"#x\" is no element: {\"id\":\"e9\"}"},
        {"/session/s1/elements", [&] { return ids(session->find_elements(by)); },
         "ChromeDriver's reply for css selector \"#x\" is not a list: {\"id\":\"e9\"}"},
        {"/session/s1/element/e1/elements", [&] { return ids(parent.find_elements(by)); },
         "ChromeDriver's reply for css selector \"#x\" is not a list: {\"id\":\"e9\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The path itself tells the two sorts apart: ".../elements" ends in s and expects a list,
        // ".../element" does not and expects one object.
        const bool many = std::string(c.path).back() == 's';
        fake.reply("POST", c.path, 200, nlohmann::json({{"value", many ? two : one}}).dump());
        const std::vector<std::string> found =
            many ? std::vector<std::string>{"e2", "e3"} : std::vector<std::string>{"e2"};
        EXPECT_EQ(c.look_up(), found);
        // The body is the same from the page and from an element; the starting point is carried by
        // the path alone.
        EXPECT_EQ(fake.requests().back().body, R"({"using":"css selector","value":"#x"})");

        // Replaces the good reply on the same path. An object without the element key is no
        // element for a single lookup, and for a list lookup it already fails for not being an
        // array.
        fake.reply("POST", c.path, 200, R"({"value":{"id":"e9"}})");
        try {
            c.look_up();
            ADD_FAILURE() << "no error";
        } catch (const ProtocolError& e) {
            EXPECT_STREQ(e.what(), c.wrong_reply_error);
        }
    }
}

// A connection is recognised by the client's port: five commands that arrive from one port went
// over one kept-alive connection. After quit the session refuses commands by itself, and the count
// of requests shows that nothing more is sent.
TEST(WebDriverSession, CommandsShareOneConnectionAndStopAfterQuit) {
    FakeHttpServer fake;
    std::mutex mutex;
    std::set<int> client_ports;
    std::vector<std::string> requests;
    fake.fallback([&](const httplib::Request& req, httplib::Response& res) {
        // The handler runs on a thread of the server, not on the test's, so what it records is
        // guarded.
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
    // An entry is method, path and body joined by spaces. The DELETE has no body, hence the space
    // at the end.
    EXPECT_EQ(requests.back(), "DELETE /session/s1 ");
    const size_t sent = requests.size();
    try {
        session->title();
        FAIL() << "a command after quit went through";
    } catch (const W3CError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::InvalidSessionId);
    }
    // A second quit must do nothing. It neither throws nor sends another DELETE, so the count
    // stays as it was.
    session->quit();
    EXPECT_EQ(requests.size(), sent);
}

// A page's dialog that the remote end dismissed refuses the command that met
// it; with an observer, the observer hears the dialog's text once and the
// command, never carried out, goes again (ChromeDriver may refuse it once
// more for the same dialog). A page that keeps raising dialogs is refused
// after three tries more, and without an observer the refusal is thrown as
// it came.
TEST(WebDriverSession, ADismissedDialogIsToldAndItsCommandSentOnceMore) {
    FakeHttpServer fake;
    std::mutex mutex;
    int refusals = 0;  // how many commands in a row meet a dialog
    int titles = 0;
    fake.fallback([&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        // Counts every request that arrives, refused or not, so the figures below include the
        // repeats that the session makes by itself.
        ++titles;
        if (refusals > 0) {
            --refusals;
            res.status = 500;
            // The dialog's text equals the name of another error. A client that searched the
            // message for known errors would report a lost browser, so the kind has to come from
            // the "error" member, and the observer's text is the same as "data" holds.
            res.set_content(nlohmann::json{{"value",
                                            {{"error", "unexpected alert open"},
                                             {"message",
                                              "unexpected alert open: {Alert text : chrome not "
                                              "reachable}"},
                                             {"data", {{"text", "chrome not reachable"}}}}}}
                                .dump(),
                            "application/json");
            return;
        }
        res.set_content(R"({"value":"Page"})", "application/json");
    });
    auto session = Session::attach(fake.base_url(), "s1");
    std::vector<std::string> told;
    session->set_prompt_observer([&](const std::string& text) { told.push_back(text); });

    // Two refusals in a row: the first is told to the observer, the second counts as the same
    // dialog and is not told again, and the third request gets the title. That makes one text and
    // three requests.
    refusals = 2;
    EXPECT_EQ(session->title(), "Page");
    EXPECT_EQ(told, std::vector<std::string>{"chrome not reachable"});
    EXPECT_EQ(titles, 3);

    // More refusals than the session puts up with: one request and three more tries are refused,
    // then the error is thrown. The totals go from 3 to 7 requests and from one told text to two.
    refusals = 10;
    try {
        session->title();
        ADD_FAILURE() << "a page that keeps raising dialogs held the command";
    } catch (const W3CError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::UnexpectedAlertOpen);
    }
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(titles, 7);

    // With no observer the first refusal goes straight to the caller, so just one request is added
    // and nothing is told. The counter is set anew because six refusals are left over from the
    // step before.
    session->set_prompt_observer(nullptr);
    refusals = 1;
    EXPECT_THROW(session->title(), W3CError);
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(titles, 8);
}

// The bounds a session asks for travel as W3C capabilities.
TEST(WebDriverSession, TheSessionsBoundsAreAskedForAsCapabilities) {
    ChromeOptions chrome;
    chrome.args = {"--headless=new"};
    chrome.exclude_switches = {"disable-popup-blocking"};
    chrome.prefs = {{"download_restrictions", 3}};
    chrome.prompt_behavior = DISMISS_AND_NOTIFY;
    chrome.page_load_timeout = 60s;
    chrome.script_timeout = 30s;
    // Taken as a copy, because the object returned by capabilities() is gone at the end of this
    // statement.
    const nlohmann::json always = chrome.capabilities()["capabilities"]["alwaysMatch"];
    EXPECT_EQ(always["unhandledPromptBehavior"], "dismiss and notify");
    // W3C timeouts are whole milliseconds, so 60 s must arrive as 60000 and 30 s as 30000.
    EXPECT_EQ(always["timeouts"], nlohmann::json({{"pageLoad", 60000}, {"script", 30000}}));
    EXPECT_EQ(always["goog:chromeOptions"]["excludeSwitches"],
              nlohmann::json::array({"disable-popup-blocking"}));
    EXPECT_EQ(always["goog:chromeOptions"]["prefs"]["download_restrictions"], 3);
    // Nothing asked for: the remote end's defaults.
    const nlohmann::json plain = ChromeOptions{}.capabilities()["capabilities"]["alwaysMatch"];
    // Unset options must leave their keys out altogether. contains() is asked because operator[]
    // on a const json must not be given a key that is absent.
    EXPECT_FALSE(plain.contains("timeouts"));
    EXPECT_FALSE(plain.contains("unhandledPromptBehavior"));
}

// A condition that plays back a script of outcomes, one per check.
enum class Step { NotYet, Missing, Stale, Value };

// The steps are copied into the condition, but the counter is held by reference and must outlive
// it.
Condition<int> scripted(std::vector<Step> steps, int& calls) {
    return {"the scripted thing", [steps, &calls](Session&) -> std::optional<int> {
                // Once the script is used up its last step repeats: {Missing} is missing at every
                // look, and {NotYet, Missing, Value} gives the value from the third look on. There
                // must be at least one step, as size() - 1 would wrap around for an empty list.
                const Step step = steps[std::min<size_t>(calls, steps.size() - 1)];
                // Counted before the step is played, so that looks ending in an exception are
                // counted too.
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

// An empty result and "no such element" both mean not yet, and the wait looks again. A stale
// element is an error of its own and passes through at once. When time runs out it is a
// TimeoutError, even if the last look ended in "no such element".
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
    // It lends the session an address and nothing more: the scripted conditions never send a
    // command.
    FakeHttpServer unused;
    auto session = Session::attach(unused.base_url(), "s1");
    const Wait wait(*session, 300ms, 20ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        const auto started = std::chrono::steady_clock::now();
        try {
            EXPECT_EQ(wait.value_of(scripted(c.steps, calls)), 42);
            // Reached when value_of returned without throwing, so a case that should have ended in
            // an error fails here.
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
            // A limit of 300 ms with a look about every 20 ms allows some fifteen looks. Asking
            // for more than five leaves room for a slow machine and still proves that the wait
            // polled.
            EXPECT_GT(calls, 5);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    }
}

TEST(WebDriverWait, TheOneLoopGivesTheValueOrWhyItEndedAndACancelEndsItsSleepAtOnce) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        int found_on;  // the look that finds the value; 0: none does
        milliseconds limit;
        milliseconds poll;
        std::optional<milliseconds> cancel_after;  // 0: cancelled before the wait
        std::optional<WaitEnd> end;                // none: the value
        int looks;                                 // 0: more than one, not counted
        milliseconds at_least;
    };
    // The poll of 10 s is far above the 1 s allowed at the end. So the first look must come before
    // any sleep, and a cancel must wake the sleep: after 50 ms the wait ends with one look made. A
    // token cancelled beforehand leaves no look at all.
    const Case cases[] = {
        {"found at once", 1, 30s, 10s, std::nullopt, std::nullopt, 1, 0ms},
        {"found later", 3, 30s, 1ms, std::nullopt, std::nullopt, 3, 0ms},
        {"runs out", 0, 60ms, 5ms, std::nullopt, WaitEnd::RanOut, 0, 60ms},
        {"cancelled mid-wait", 0, 30s, 10s, 50ms, WaitEnd::Cancelled, 1, 50ms},
        {"cancelled before it begins", 0, 30s, 10s, 0ms, WaitEnd::Cancelled, -1, 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CancelToken token;
        // An empty optional equals no value and sorts below every value, so the cases without a
        // cancel pass by both this test and the next.
        if (c.cancel_after == 0ms) token.cancel();
        std::thread canceller;
        if (c.cancel_after > 0ms) {
            canceller = std::thread([&token, after = *c.cancel_after] {
                std::this_thread::sleep_for(after);
                token.cancel();
            });
        }
        int looks = 0;
        const auto started = std::chrono::steady_clock::now();
        const Waited<int> waited = poll_until(
            [&]() -> std::optional<int> {
                ++looks;
                // The count is raised first, so looks is at least 1 here and a found_on of 0 never
                // matches.
                if (looks == c.found_on) return 7;
                return std::nullopt;
            },
            c.limit, c.poll, std::nullopt, &token);
        const auto took = std::chrono::steady_clock::now() - started;
        // Joined before the assertions, since a failing ASSERT returns from the test and
        // destroying a thread that is still joinable ends the whole program. The time is taken
        // before the join, so waiting for the thread is not measured.
        if (canceller.joinable()) canceller.join();
        if (c.end) {
            ASSERT_FALSE(waited);
            EXPECT_EQ(waited.error(), *c.end);
        } else {
            ASSERT_TRUE(waited);
            EXPECT_EQ(*waited, 7);
        }
        // The expected count has three forms: above zero it is exact, 0 asks for more than three,
        // and -1 means that the condition was never looked at.
        if (c.looks > 0) {
            EXPECT_EQ(looks, c.looks);
        } else if (c.looks == 0) {
            EXPECT_GT(looks, 3);
        } else {
            EXPECT_EQ(looks, 0);
        }
        EXPECT_GE(took, c.at_least);
        EXPECT_LT(took, 1s);
    }
}

// The same token reaches the loop through Wait. until() hands back the reason for the end as a
// value, while value_of() turns it into a Cancelled exception.
TEST(WebDriverWait, AWaitWatchingTheRunsCancelEndsWithoutWaitingOutItsLimit) {
    FakeHttpServer unused;
    auto session = Session::attach(unused.base_url(), "s1");
    CancelToken token;
    const Wait wait(*session, 30s, 10s, std::nullopt, &token);
    int calls = 0;
    std::thread canceller([&token] {
        std::this_thread::sleep_for(50ms);
        token.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    // The missing element counts as not yet, so the wait goes into its 10 s sleep, and the cancel
    // from the other thread has to cut that short.
    const Waited<int> waited = wait.until(scripted({Step::Missing}, calls));
    const auto took = std::chrono::steady_clock::now() - started;
    canceller.join();
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), WaitEnd::Cancelled);
    EXPECT_LT(took, 1s);
    // The token stays cancelled, so this wait ends too, without anyone cancelling again.
    EXPECT_THROW(wait.value_of(scripted({Step::NotYet}, calls)), Cancelled);
}

// A class name is turned into a CSS selector with a dot in front, and characters that mean
// something in CSS get a backslash. Unescaped, "a.b" would ask for two classes on one element.
TEST(WebDriverBy, ClassNamesBecomeEscapedClassSelectors) {
    EXPECT_EQ(By::class_name("vehType").value, ".vehType");
    EXPECT_EQ(By::class_name("a.b").value, ".a\\.b");
    // A CSS name cannot begin with a bare digit, so the 1 is written as its code point,
    // hexadecimal 31. The space ends the escape and is not part of the name.
    EXPECT_EQ(By::class_name("1st").value, ".\\31 st");
    // The whole text is taken as one class name. A bare space would instead look for an element y
    // inside one of class x.
    EXPECT_EQ(By::class_name("x y").value, ".x\\ y");
}

}  // namespace
}  // namespace quellvar::webdriver
