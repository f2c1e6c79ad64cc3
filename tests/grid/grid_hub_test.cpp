// The client's side of a Selenium Grid hub, against fake hubs on 127.0.0.1:
// hubs that cannot be reached or give no session, the session request's
// limit and retries, calling a start off, the way to the hub (proxy, TLS),
// and the hub's words for a node that went away.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_http_server.hpp"
#include "log_sink.hpp"
#include "temp_dir.hpp"
#include "test_browser.hpp"
#include "webdriver/cancel_token.hpp"
#include "webdriver/driver.hpp"
#include "webdriver/error.hpp"
#include "webdriver/failure.hpp"
#include "webdriver/session.hpp"

namespace quellvar {
namespace {

namespace wd = webdriver;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::FakeHttpServer;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void reply_json(httplib::Response& response, int status, const nlohmann::json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json; charset=utf-8");
}

nlohmann::json new_session(const std::string& id) {
    return {{"value", {{"sessionId", id}, {"capabilities", {{"browserName", "chrome"}}}}}};
}

// A hub that hands out session `id` and deletes it when asked.
void serve_session(FakeHttpServer& hub, const std::string& id) {
    hub.on("POST", "/session", [id](const httplib::Request&, httplib::Response& res) {
        reply_json(res, 200, new_session(id));
    });
    hub.on("DELETE", "/session/" + id, [](const httplib::Request&, httplib::Response& res) {
        reply_json(res, 200, {{"value", nullptr}});
    });
}

// What a Grid 4 hub says when the node it picked for a new session cannot be
// reached.
nlohmann::json unreachable_node_reply() {
    return {{"value",
             {{"error", "session not created"},
              {"message",
               "Could not start a new session. Connection error (POST "
               "http://127.0.0.1:1/se/grid/node/session) \nHost info: host: 'vm', ip: "
               "'127.0.0.1'\nBuild info: version: '4.48.0'"},
              {"stacktrace", "org.openqa.selenium.SessionNotCreatedException: ..."}}}};
}

// Options for a start through `hub`: the test Chrome arguments, and a
// provisioner that would be seen if it were asked.
wd::DriverOptions hub_options(const testing::TempDir& dir, const std::string& hub,
                              const FakeHttpServer& downloads) {
    wd::DriverOptions options = testing::test_driver_options(dir.path());
    options.grid_url = hub;
    options.provisioner.versions_url = downloads.url("/versions.json");
    options.provisioner.download_base = downloads.url("/");
    options.chrome_binary = "/opt/grid-browser/chrome";
    return options;
}

// Hubs that cannot be reached or hand out no session: the start gives one
// clear line that names the hub, soon, and starts nothing here.
TEST(GridHub, AHubThatCannotBeReachedOrGivesNoSessionIsOneClearLine) {
    struct Case {
        const char* name;
        std::function<void(FakeHttpServer&)> serve;  // null: a closed port
        std::string expected;                        // after "Driver Error: "
    };
    const Case cases[] = {
        {"closed port", nullptr, "no reply from the Selenium Grid hub to POST {hub}/session: "},
        {"500 with an HTML page",
         [](FakeHttpServer& hub) {
             hub.reply("POST", "/session", 500, "<html><body>Internal Server Error</body></html>",
                       "text/html");
         },
         "the Selenium Grid hub's reply to POST {hub}/session is not JSON (HTTP 500): "
         "<html><body>Internal Server Error</body></html>"},
        {"a W3C refusal",
         [](FakeHttpServer& hub) {
             hub.reply("POST", "/session", 500,
                       R"({"value": {"error": "session not created", "message": "Could not start )"
                       R"(a new session. No nodes support the capabilities in the request\n)"
                       R"(Build info: version: '4.48.0'", "stacktrace": ""}})");
         },
         "the Selenium Grid hub at {hub} started no browser session: session not created: Could "
         "not start a new session. No nodes support the capabilities in the request"},
        {"no session id",
         [](FakeHttpServer& hub) {
             hub.reply("POST", "/session", 200, R"({"value": {"capabilities": {}}})");
         },
         "the Selenium Grid hub's new session has no session id: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        FakeHttpServer downloads;
        std::optional<FakeHttpServer> hub;
        std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
        if (c.serve) {
            hub.emplace();
            c.serve(*hub);
            url = hub->base_url();
        }
        std::string expected = c.expected;
        if (const auto at = expected.find("{hub}"); at != std::string::npos) {
            expected.replace(at, 5, url);
        }

        LogSink log;
        const auto start = Clock::now();
        auto driver = initialize_driver(log.callback(), hub_options(dir, url, downloads));
        EXPECT_LT(seconds_since(start), 5.0);
        EXPECT_FALSE(driver);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Driver Error: " + expected, 0), 0u) << lines[0];
        EXPECT_EQ(lines[0].find("Build info"), std::string::npos) << lines[0];
        EXPECT_TRUE(downloads.requests().empty()) << "the provisioner was asked";
        EXPECT_TRUE(testing::test_browser_processes(dir.path()).empty());
        if (hub) {
            EXPECT_EQ(hub->hits("/session"), 1);
        }
    }
}

// The new-session request names Chrome, with the program's arguments and the
// extra ones, and the browser binary only when one is set.
TEST(GridHub, TheSessionRequestAsksForChromeWithTheProgramsArguments) {
    for (const std::string binary : {"", "/opt/grid-browser/chrome"}) {
        SCOPED_TRACE("binary: " + binary);
        FakeHttpServer hub;
        serve_session(hub, "s-1");
        wd::ChromeOptions chrome;
        chrome.args = wd::program_chrome_arguments();
        chrome.args.push_back("--lang=en-US");
        chrome.binary = binary;
        auto driver = wd::Driver::connect(hub.base_url() + "/", chrome);
        EXPECT_EQ(driver->session().id(), "s-1");
        EXPECT_EQ(driver->session().driver_url(), hub.base_url());

        const auto requests = hub.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json; charset=utf-8");
        const auto body = nlohmann::json::parse(requests[0].body);
        const auto& always = body.at("capabilities").at("alwaysMatch");
        EXPECT_EQ(always.at("browserName"), "chrome");
        const auto& options = always.at("goog:chromeOptions");
        EXPECT_EQ(options.at("args"), nlohmann::json(chrome.args));
        EXPECT_EQ(options.contains("binary"), !binary.empty());
        if (!binary.empty()) {
            EXPECT_EQ(options.at("binary"), binary);
        }

        driver->quit();
        EXPECT_EQ(hub.hits("/session/s-1"), 1);
        EXPECT_EQ(hub.requests().back().method, "DELETE");
    }
}

TEST(GridHub, AnAddressThatIsNoHubAddressIsRefusedBeforeAnyRequest) {
    for (const char* address : {"ftp://127.0.0.1:4444", "127.0.0.1:4444", "http://"}) {
        SCOPED_TRACE(address);
        testing::TempDir dir;
        FakeHttpServer downloads;
        LogSink log;
        EXPECT_FALSE(initialize_driver(log.callback(), hub_options(dir, address, downloads)));
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::string("Driver Error: the Selenium Grid address \"") + address +
                                "\" is not an http or https address");
    }
}

// A hub that picked a node it can no longer reach (one that went away and
// that the hub has not dropped yet) is asked again, about once a second,
// until it hands out a session or the queue limit runs out.
TEST(GridHub, AHubThatCannotReachItsNodeIsAskedAgainWithinTheQueueLimit) {
    {
        FakeHttpServer hub;
        std::mutex mutex;
        int asked = 0;
        hub.on("POST", "/session", [&](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (++asked <= 2) {
                reply_json(res, 500, unreachable_node_reply());
            } else {
                reply_json(res, 200, new_session("s-3"));
            }
        });
        const auto start = Clock::now();
        auto driver = wd::Driver::connect(hub.base_url(), {}, 20s);
        EXPECT_EQ(driver->session().id(), "s-3");
        EXPECT_EQ(hub.hits("/session"), 3);
        EXPECT_GT(seconds_since(start), 1.8);
        EXPECT_LT(seconds_since(start), 6.0);
    }
    {
        FakeHttpServer hub;
        hub.on("POST", "/session", [](const httplib::Request&, httplib::Response& res) {
            reply_json(res, 500, unreachable_node_reply());
        });
        const auto start = Clock::now();
        try {
            wd::Driver::connect(hub.base_url(), {}, 2500ms);
            ADD_FAILURE() << "a session from a hub that reaches no node";
        } catch (const wd::W3CError& e) {
            EXPECT_EQ(e.kind(), wd::ErrorKind::SessionNotCreated);
            EXPECT_NE(std::string(e.what()).find("Connection error"), std::string::npos);
        }
        EXPECT_GT(seconds_since(start), 1.5);
        EXPECT_LT(seconds_since(start), 5.0);
        EXPECT_GE(hub.hits("/session"), 2);
    }
    {
        // Any other refusal is final.
        FakeHttpServer hub;
        hub.reply(
            "POST", "/session", 500,
            R"({"value": {"error": "session not created", "message": "chrome failed to start"}})");
        EXPECT_THROW(wd::Driver::connect(hub.base_url(), {}, 20s), wd::W3CError);
        EXPECT_EQ(hub.hits("/session"), 1);
    }
}

// A session request that the hub keeps in its queue ends at the limit with a
// line that names the hub and the limit.
TEST(GridHub, ASessionRequestWaitsNoLongerThanTheQueueLimit) {
    testing::TempDir dir;
    FakeHttpServer downloads;
    FakeHttpServer hub;
    hub.hang("POST", "/session");
    wd::DriverOptions options = hub_options(dir, hub.base_url(), downloads);
    options.grid_queue_limit = 1500ms;

    LogSink log;
    const auto start = Clock::now();
    EXPECT_FALSE(initialize_driver(log.callback(), options));
    EXPECT_GT(seconds_since(start), 1.4);
    EXPECT_LT(seconds_since(start), 5.0);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Driver Error: the Selenium Grid hub at " + hub.base_url() +
                            " gave no browser session within 1500 ms");
    EXPECT_EQ(wd::GRID_QUEUE_LIMIT, std::chrono::minutes(5));
    EXPECT_EQ(wd::DriverOptions{}.grid_queue_limit, wd::GRID_QUEUE_LIMIT);
}

// A start called off while the hub holds the request returns at once; one
// whose session the hub hands out as it is called off deletes that session;
// one called off before it began asks nothing. None logs a line.
TEST(GridHub, AStartCalledOffLeavesNoSessionAndNoLine) {
    testing::TempDir dir;
    FakeHttpServer downloads;
    {
        SCOPED_TRACE("called off while queued");
        FakeHttpServer hub;
        hub.hang("POST", "/session");
        wd::CancelToken cancel;
        LogSink log;
        std::thread caller([&] {
            std::this_thread::sleep_for(300ms);
            cancel.cancel();
        });
        const auto start = Clock::now();
        EXPECT_FALSE(initialize_driver(log.callback(), hub_options(dir, hub.base_url(), downloads),
                                       &cancel));
        const double took = seconds_since(start);
        caller.join();
        EXPECT_LT(took, 2.5);
        EXPECT_TRUE(log.lines().empty());
    }
    {
        SCOPED_TRACE("called off as the session came");
        FakeHttpServer hub;
        wd::CancelToken cancel;
        hub.on("POST", "/session", [&cancel](const httplib::Request&, httplib::Response& res) {
            const std::string body = new_session("s-late").dump();
            res.set_chunked_content_provider("application/json; charset=utf-8",
                                             [&cancel, body](size_t, httplib::DataSink& sink) {
                                                 // The reply has begun when the start is called
                                                 // off.
                                                 sink.write(body.data(), 1);
                                                 std::this_thread::sleep_for(100ms);
                                                 cancel.cancel();
                                                 std::this_thread::sleep_for(1500ms);
                                                 sink.write(body.data() + 1, body.size() - 1);
                                                 sink.done();
                                                 return true;
                                             });
        });
        hub.on("DELETE", "/session/s-late", [](const httplib::Request&, httplib::Response& res) {
            reply_json(res, 200, {{"value", nullptr}});
        });
        LogSink log;
        EXPECT_FALSE(initialize_driver(log.callback(), hub_options(dir, hub.base_url(), downloads),
                                       &cancel));
        EXPECT_EQ(hub.hits("/session/s-late"), 1) << "the session handed out was not deleted";
        EXPECT_TRUE(log.lines().empty());
    }
    {
        SCOPED_TRACE("called off before");
        FakeHttpServer hub;
        serve_session(hub, "s-1");
        wd::CancelToken cancel;
        cancel.cancel();
        LogSink log;
        EXPECT_FALSE(initialize_driver(log.callback(), hub_options(dir, hub.base_url(), downloads),
                                       &cancel));
        EXPECT_TRUE(hub.requests().empty());
        EXPECT_TRUE(log.lines().empty());
    }
    EXPECT_TRUE(downloads.requests().empty());
}

// Sets (or unsets, with nullopt) an environment variable for the life of the
// object.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// The environment's proxy carries the requests to a hub, as it would any
// other server's; it never sees those to a ChromeDriver of this machine.
TEST(GridHubTransport, TheProxyOfTheEnvironmentCarriesHubRequestsOnly) {
    FakeHttpServer proxy;
    proxy.fallback([](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "POST") {
            reply_json(res, 200, new_session("via-proxy"));
        } else {
            reply_json(res, 200, {{"value", "a page"}});
        }
    });
    FakeHttpServer chromedriver;
    chromedriver.reply("GET", "/session/s1/title", 200, R"({"value": "local page"})");

    ScopedEnv http_proxy("http_proxy", proxy.base_url());
    ScopedEnv no_proxy("no_proxy", std::nullopt);
    ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);

    // The hub's name is never looked up here: the proxy gets it.
    auto driver = wd::Driver::connect("http://grid-hub.invalid:4444", {});
    EXPECT_EQ(driver->session().id(), "via-proxy");
    EXPECT_EQ(driver->session().title(), "a page");
    ASSERT_EQ(proxy.requests().size(), 2u);
    for (const auto& request : proxy.requests()) {
        EXPECT_EQ(request.header("Host"), "grid-hub.invalid:4444");
    }
    // A probe of the browser's health goes the session's way too.
    auto probe = wd::Session::attach(driver->session().driver_url(), driver->session().id(), 5s,
                                     nlohmann::json::object(), driver->session().remote_end());
    probe->title();
    EXPECT_EQ(proxy.requests().size(), 3u);

    auto local = wd::Session::attach(chromedriver.base_url(), "s1");
    EXPECT_EQ(local->title(), "local page");
    EXPECT_EQ(chromedriver.hits("/session/s1/title"), 1);
    EXPECT_EQ(proxy.requests().size(), 3u) << "a request to ChromeDriver went through the proxy";
}

// A hub is reached over https too, and only with a certificate this machine
// trusts.
TEST(GridHubTransport, AnHttpsHubMustShowATrustedCertificate) {
    testing::TempDir dir;
    if (!testing::make_self_signed_certificate(dir.path()))
        GTEST_SKIP() << "openssl could not make a certificate";
    FakeHttpServer hub((dir / "cert.pem").string(), (dir / "key.pem").string());
    serve_session(hub, "s-1");
    try {
        wd::Driver::connect(hub.base_url(), {});
        ADD_FAILURE() << "a hub with a self-signed certificate was trusted";
    } catch (const wd::TransportError& e) {
        EXPECT_EQ(e.kind(), http::TransportErrorKind::Tls) << e.what();
        EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(hub.requests().empty());
}

// A failed command is told by its code and its transport, never by its
// words: a hub's words for a node that went away, ChromeDriver's for a
// crashed tab, and a page's alert that borrows them. What the walk is told
// (the failure's kind) follows from it; where the error alone cannot tell,
// a browser that does not answer a second question is gone.
TEST(GridLostBrowser, ErrorsAreToldByTheirCodeNeverByTheirWords) {
    using wd::BrowserSign;
    using wd::FailureKind;
    const auto silent =
        wd::Session::attach("http://127.0.0.1:" + std::to_string(testing::closed_port()), "ab12");
    struct Case {
        const char* code;
        const char* message;
        BrowserSign sign;
        FailureKind kind;  // with a browser that does not answer
    };
    const Case cases[] = {
        // The hub cannot reach the node yet: the browser is asked again.
        {"unknown error",
         "Unable to execute request for an existing session: Connection error (GET "
         "http://127.0.0.1:5555/session/ab12/title)",
         BrowserSign::Unsure, FailureKind::BrowserGone},
        {"invalid session id",
         "Unable to find session with ID: ab12. Session was removed at 2026-01-01T00:00:00Z (3 "
         "seconds ago), reason: node was removed from the Grid\nBuild info: version: '4.48.0'",
         BrowserSign::Gone, FailureKind::BrowserGone},
        {"tab crashed", "tab crashed", BrowserSign::Gone, FailureKind::BrowserGone},
        {"chrome not reachable", "chrome not reachable", BrowserSign::Gone,
         FailureKind::BrowserGone},
        {"disconnected", "disconnected: not connected to DevTools", BrowserSign::Gone,
         FailureKind::BrowserGone},
        {"unexpected alert open", "unexpected alert open: {Alert text : chrome not reachable}",
         BrowserSign::Alive, FailureKind::Dialogs},
        {"javascript error", "javascript error: tab crashed", BrowserSign::Alive,
         FailureKind::PageError},
        {"no such element", "Unable to locate element: #USDOT", BrowserSign::Alive,
         FailureKind::NoSuchElement},
        {"timeout", "Timed out receiving message from renderer: 10.000", BrowserSign::Alive,
         FailureKind::TimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const wd::W3CError error(c.code, c.message, 500);
        EXPECT_EQ(browser_sign(error), c.sign);
        const wd::Failure failure = wd::failure_of(error, *silent);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.message, error.what());
        EXPECT_EQ(std::string(error.what()).find("Build info"), std::string::npos) << error.what();
    }
    using Kind = http::TransportErrorKind;
    struct Other {
        std::shared_ptr<std::exception> error;
        BrowserSign sign;
        FailureKind kind;
    };
    const Other others[] = {
        {std::make_shared<wd::TransportError>(Kind::Refused, "refused"), BrowserSign::Gone,
         FailureKind::BrowserGone},
        {std::make_shared<wd::TransportError>(Kind::Other, "dropped"), BrowserSign::Gone,
         FailureKind::BrowserGone},
        {std::make_shared<wd::TransportError>(Kind::Timeout, "slow"), BrowserSign::Unsure,
         FailureKind::BrowserGone},
        // A reply over the size limit is what the page put there.
        {std::make_shared<wd::TransportError>(Kind::TooLarge, "large"), BrowserSign::Alive,
         FailureKind::PageError},
        {std::make_shared<wd::ProtocolError>("not JSON"), BrowserSign::Alive,
         FailureKind::PageError},
        {std::make_shared<wd::TimeoutError>("the wait ran out"), BrowserSign::Alive,
         FailureKind::TimedOut},
        // The walk's own reading of a page's values.
        {std::make_shared<std::runtime_error>("no X mark"), BrowserSign::Alive,
         FailureKind::PageError},
    };
    for (const Other& o : others) {
        SCOPED_TRACE(o.error->what());
        EXPECT_EQ(wd::browser_sign(*o.error), o.sign);
        EXPECT_EQ(wd::failure_of(*o.error, *silent).kind, o.kind);
    }
    // attempt() gives the step's value, or the failure in its place.
    EXPECT_EQ(*wd::attempt(*silent, [] { return 7; }), 7);
    const auto refused = wd::attempt(*silent, [&] { return silent->title(); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, FailureKind::BrowserGone) << refused.error().message;
}

}  // namespace
}  // namespace quellvar
