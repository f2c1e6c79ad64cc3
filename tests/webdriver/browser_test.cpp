// The client's commands against real Chromium and pages served on 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "fake_http_server.hpp"
#include "site/carrier_fields.hpp"
#include "test_browser.hpp"
#include "webdriver/error.hpp"
#include "webdriver/failure.hpp"
#include "webdriver/keys.hpp"
#include "webdriver/wait.hpp"

namespace quellvar::webdriver {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::TestBrowser;

// Each oddity serves a check: the &nbsp;, the <br> and the run of spaces tell visible text from
// markup, "Next" is also the start of "Next page", and the wide margin gives the page something to
// scroll.
constexpr const char* kQueryPage = R"(<!DOCTYPE html>
<html><head><title>Query</title></head><body>
<form action="/result" method="get">
  <input name="query_string" value="old">
  <input type="SUBMIT" value="Search">
</form>
<p id="para" class="note first">Hello&nbsp;<b>world</b></p>
<a href="/next">Next page</a> <a href="/other">Next</a>
<ul class="col1">
  <li><label>Legal Name:</label><span>ACME&nbsp;TRUCKING</span></li>
  <li><label>Address:</label><span>1 MAIN ST<br>
      DALLAS,   TX &amp; CO</span></li>
</ul>
<div id="far" style="margin-top: 5000px">far below</div>
</body></html>)";

// GoogleTest builds a new fixture for each test, so every test has its own server and browser, and
// no window or page carries over. `site` is declared before `browser` and so outlives it: the
// server is still there while the browser shuts down.
class BrowserTest : public ::testing::Test {
  protected:
    BrowserTest() {
        site.page("/query", kQueryPage);
        site.page("/result", "<html><head><title>Result</title></head><body>found</body></html>");
        site.page("/next", "<html><head><title>Next</title></head><body>next</body></html>");
    }

    Session& session() { return browser.session(); }
    void open(const std::string& path) { session().navigate(site.url(path)); }

    // Condition for the current window's title.
    static Condition<bool> title_is(const std::string& title) {
        // The title is captured by value because the condition outlives this call. An empty
        // optional means "not yet", so the wait goes on.
        return {"the title " + title, [title](Session& s) -> std::optional<bool> {
                    if (s.title() == title) return true;
                    return std::nullopt;
                }};
    }

    // Turns an expected failure into a value that a test can inspect. Exceptions of other types
    // pass through and fail the test, and so does a command that succeeds, through the throw at
    // the end.
    template <class F>
    static W3CError error_of(F&& command) {
        try {
            command();
        } catch (const W3CError& e) {
            return e;
        }
        throw std::runtime_error("the command did not fail");
    }

    FakeHttpServer site;
    TestBrowser browser;
};

TEST_F(BrowserTest, FindsByEveryStrategyFromThePageAndFromAnElement) {
    open("/query");
    struct Case {
        By by;
        const char* text;
    };
    // Link text has to match as a whole: "Next" finds the second link although "Next page" comes
    // first, and "Next pag" further down finds none. The expected texts have plain spaces where
    // the page has &nbsp;.
    const Case cases[] = {
        {By::css("p#para"), "Hello world"},
        {By::xpath("//ul[@class='col1']//li[label[contains(text(),'Legal Name:')]]/span"),
         "ACME TRUCKING"},
        {By::link_text("Next page"), "Next page"},
        {By::link_text("Next"), "Next"},
        {By::tag_name("b"), "world"},
        {By::class_name("note"), "Hello world"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by.describe());
        EXPECT_EQ(session().find_element(c.by).text(), c.text);
    }

    const Element form = session().find_element(By::tag_name("form"));
    EXPECT_EQ(form.find_elements(By::tag_name("input")).size(), 2u);
    EXPECT_EQ(form.find_element(By::css("input[type='SUBMIT']")).property("value"), "Search");
    EXPECT_EQ(session().find_elements(By::tag_name("a")).size(), 2u);
    // Searching for several elements returns an empty list when nothing matches, while searching
    // for one throws.
    EXPECT_TRUE(session().find_elements(By::css(".absent")).empty());

    // Missing elements are told apart from every other failure.
    for (const auto& missing : {By::css("#absent"), By::link_text("Next pag"),
                                By::xpath("//b[contains(text(), 'Other Information')]")}) {
        SCOPED_TRACE(missing.describe());
        EXPECT_TRUE(error_of([&] { session().find_element(missing); }).is_no_such_element());
    }
    // The page has a <b>, but outside the form, so this error shows that a search from an element
    // stays within it.
    EXPECT_TRUE(error_of([&] { form.find_element(By::tag_name("b")); }).is_no_such_element());
    // A malformed expression must not pass for a missing element, or a typing error in a selector
    // would look like a page without the data.
    const W3CError bad = error_of([&] { session().find_element(By::xpath("//[")); });
    EXPECT_EQ(bad.kind(), ErrorKind::InvalidSelector);
    EXPECT_FALSE(bad.is_no_such_element());
}

TEST_F(BrowserTest, TextIsWhatTheUserSeesAndInnerHtmlIsTheMarkup) {
    open("/query");
    const Element name = session().find_element(By::xpath("//li[label='Legal Name:']/span"));
    EXPECT_EQ(name.text(), "ACME TRUCKING");
    // The browser writes a no-break space back as &nbsp; when it serialises markup, while text()
    // above gives a plain space.
    EXPECT_EQ(name.property("innerHTML"), "ACME&nbsp;TRUCKING");
    const Element address = session().find_element(By::xpath("//li[label='Address:']/span"));
    // The text follows the layout: <br> becomes a newline, the run of spaces shrinks to one, and
    // &amp; shows as &.
    EXPECT_EQ(address.text(), "1 MAIN ST\nDALLAS, TX & CO");
    EXPECT_EQ(address.property("innerHTML"), "1 MAIN ST<br>\n      DALLAS,   TX &amp; CO");
    // A property that the element lacks is undefined in the page and arrives as JSON null, not as
    // an error.
    EXPECT_EQ(name.property("noSuchProperty"), nullptr);
    EXPECT_EQ(session().title(), "Query");
}

TEST_F(BrowserTest, ControlEnterOpensTheResultInANewWindowAndKeepsTheForm) {
    open("/query");
    const Wait wait(session(), 10s);
    const std::string original = session().window_handle();
    const Element input =
        wait.value_of(presence_of_element_located(By::css("input[name='query_string']")));
    // send_keys adds to what the field holds, so without the clear the value would become
    // "old1234".
    input.clear();
    input.send_keys("1234");
    EXPECT_EQ(input.property("value"), "1234");

    const Element submit = wait.value_of(clickable_element(By::css("input[type='SUBMIT']")));
    // Counted before the keys are sent. Counted afterwards, the new window might already be
    // included, and the wait for a greater number would run out.
    const size_t before = session().window_handles().size();
    // Both keys go in one call because WebDriver releases modifier keys when a call ends; in a
    // second call Enter would arrive without Control.
    submit.send_keys(std::string(keys::CONTROL) + keys::ENTER);
    const std::vector<std::string> handles =
        wait.value_of(number_of_windows_to_be_greater_than(before));
    ASSERT_EQ(handles.size(), 2u);
    // WebDriver promises no order for the handles, so the new window is the one that is not the
    // original.
    const std::string result = handles[0] == original ? handles[1] : handles[0];

    session().switch_to_window(result);
    // A window is listed as soon as it exists, perhaps before its page has loaded, so the title is
    // waited for before the address is read.
    wait.value_of(title_is("Result"));
    EXPECT_EQ(session().current_url(), site.url("/result?query_string=1234"));

    // The query page is untouched and its element references still work.
    session().switch_to_window(original);
    EXPECT_EQ(session().title(), "Query");
    EXPECT_EQ(input.property("value"), "1234");
    input.clear();
    input.send_keys("99");
    EXPECT_EQ(input.property("value"), "99");
}

TEST_F(BrowserTest, ClickFollowsALinkAndLeavesOldReferencesStale) {
    open("/query");
    const Element para = session().find_element(By::css("#para"));
    session().find_element(By::link_text("Next page")).click();
    // Read without a wait, since a WebDriver click waits for the navigation it starts.
    EXPECT_EQ(session().title(), "Next");
    // The paragraph belonged to the document that the navigation replaced, so its reference is
    // stale rather than merely not found.
    EXPECT_EQ(error_of([&] { para.text(); }).kind(), ErrorKind::StaleElementReference);
}

TEST_F(BrowserTest, ScriptsTakeAndReturnElements) {
    open("/query");
    const Element far = session().find_element(By::css("#far"));
    EXPECT_EQ(session().execute_script("return window.scrollY;"), 0);
    session().execute_script("arguments[0].scrollIntoView();", {far});
    // The element lies near the page's end, so scrolling stops when the bottom of the page reaches
    // that of the window. With a margin of 5000 and a window at most 1080 high, that is 3920 plus
    // the height of the content above, hence 4000 and not 5000.
    EXPECT_GT(session().execute_script("return window.scrollY;").get<int>(), 4000);

    const nlohmann::json value = session().execute_script(
        "return [arguments[1], document.getElementById('para')];", {far, "two"});
    EXPECT_EQ(value[0], "two");
    // An element comes back from a script as a JSON reference. element_from turns it into a usable
    // Element and gives nothing for other values, such as the string in value[0].
    const std::optional<Element> para = session().element_from(value[1]);
    ASSERT_TRUE(para);
    EXPECT_EQ(para->text(), "Hello world");
    EXPECT_FALSE(session().element_from(value[0]));

    EXPECT_EQ(error_of([&] { session().execute_script("throw new Error('boom');"); }).kind(),
              ErrorKind::JavascriptError);
}

TEST_F(BrowserTest, WindowsAreListedSwitchedAndClosed) {
    open("/query");
    const std::string first = session().window_handle();
    // Opened by script without a user's click, which works because TestBrowser sets allow_pop_ups.
    session().execute_script("window.open(arguments[0]);", {site.url("/next")});
    const std::vector<std::string> handles =
        Wait(session(), 10s).value_of(number_of_windows_to_be_greater_than(1));
    const std::string second = handles[0] == first ? handles[1] : handles[0];

    session().switch_to_window(second);
    Wait(session(), 10s).value_of(title_is("Next"));
    // Closing returns the handles that are left but selects none of them, so the session has no
    // current window until the switch to `first`.
    EXPECT_EQ(session().close_window(), std::vector<std::string>{first});
    // The closed window is gone; commands fail until another is chosen.
    EXPECT_EQ(error_of([&] { session().title(); }).kind(), ErrorKind::NoSuchWindow);
    EXPECT_EQ(error_of([&] { session().switch_to_window(second); }).kind(),
              ErrorKind::NoSuchWindow);
    session().switch_to_window(first);
    EXPECT_EQ(session().title(), "Query");
}

TEST_F(BrowserTest, WaitsHoldOnceThePageCatchesUpAndOtherwiseRunOut) {
    // One timer makes all the changes 400 ms after the script runs: it adds the paragraph, enables
    // the button, shows the first div and opens a window. The second div stays hidden so that a
    // wait for it has to run out.
    site.page("/late", R"(<html><head><title>Late</title></head><body>
        <button id="go" disabled>Go</button>
        <div id="shown" style="display:none">hidden at first</div>
        <div id="hidden" style="display:none">hidden for good</div>
        <script>
          setTimeout(() => {
            const p = document.createElement('p'); p.id = 'late'; p.textContent = 'here';
            document.body.appendChild(p);
            document.getElementById('go').disabled = false;
            document.getElementById('shown').style.display = 'block';
            window.open('about:blank');
          }, 400);
        </script></body></html>)");
    // The page's timer starts after this moment, however long the load
    // takes on a busy machine.
    const auto started = std::chrono::steady_clock::now();
    open("/late");
    const Wait wait(session(), 10s);
    EXPECT_EQ(wait.value_of(presence_of_element_located(By::css("#late"))).text(), "here");
    // An earlier return would mean that the wait reported the paragraph before the page had added
    // it.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
    EXPECT_TRUE(wait.value_of(clickable_element(By::css("#go"))).is_enabled());
    EXPECT_EQ(wait.value_of(clickable_element(By::css("#shown"))).text(), "hidden at first");
    EXPECT_EQ(wait.value_of(number_of_windows_to_be_greater_than(1)).size(), 2u);

    const Wait short_wait(session(), 500ms);
    struct Case {
        Condition<Element> condition;
        const char* message;
    };
    // One element is never in the page, the other is there but not displayed, which shows that
    // being clickable takes more than being present. The 0.5 s in both messages is the 500 ms of
    // short_wait.
    const Case cases[] = {
        {presence_of_element_located(By::css("#never")),
         R"(timed out after 0.5 s waiting for presence of the element located by css selector "#never")"},
        {clickable_element(By::css("#hidden")),
         R"(timed out after 0.5 s waiting for the element located by css selector "#hidden" to be clickable)"},
    };
    for (const Case& c : cases) {
        try {
            short_wait.value_of(c.condition);
            ADD_FAILURE() << "no time-out";
        } catch (const TimeoutError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(BrowserTest, ChromeGetsTheProgramsArguments) {
    const pid_t browser_pid = session().capabilities().at("goog:processID").get<pid_t>();
    std::ifstream cmdline("/proc/" + std::to_string(browser_pid) + "/cmdline");
    std::vector<std::string> args;
    // The kernel separates the arguments in cmdline with NUL bytes, so an argument that contains
    // spaces stays whole.
    for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
    for (const std::string& expected : program_chrome_arguments()) {
        EXPECT_TRUE(testing::browser_got_argument(args, expected)) << expected;
    }
    EXPECT_EQ(session().execute_script("return [window.outerWidth, window.outerHeight];"),
              nlohmann::json({1920, 1080}));
    // Without Chrome's toolbar the page has the window's whole width: the
    // screen is as large as the window, or the kiosk window would shrink to
    // the headless screen's 800 by 600.
    EXPECT_EQ(session().execute_script("return window.innerWidth;"), nlohmann::json(1920));
    // The checks from here on use the program's own list, not the running browser's. That browser
    // also has the test arguments, among them --no-sandbox and --disable-sync, which would hide a
    // switch missing from the program or seem to show one it does not pass.
    const auto program = program_chrome_arguments();
    EXPECT_EQ(std::vector<std::string>(program.begin(), program.begin() + 4),
              (std::vector<std::string>{"--headless=new", "--disable-gpu",
                                        "--disable-dev-shm-usage", "--window-size=1920,1080"}));
    // Chrome's own traffic and the work the walk has no use for are off;
    // the sandbox is never.
    for (const char* off :
         {"--disable-background-networking", "--disable-component-update", "--disable-sync",
          "--disable-breakpad", "--no-first-run", "--blink-settings=imagesEnabled=false"}) {
        EXPECT_NE(std::find(program.begin(), program.end(), off), program.end()) << off;
    }
    EXPECT_EQ(std::find(program.begin(), program.end(), "--no-sandbox"), program.end());
}

}  // namespace
}  // namespace quellvar::webdriver

namespace quellvar::webdriver {
namespace {

// A page whose script never returns once the mouse is pressed on it.
const char* const HUNG_PAGE =
    "<html><head><title>Hung</title><script>document.addEventListener('mousedown', "
    "function () { for (;;) {} }, true);</script></head><body><a id=\"go\" "
    "href=\"/next\">go</a></body></html>";

// A page whose script never returns from a click holds ChromeDriver's
// command for ever, and every command after it. The browser's DevTools
// endpoint still answers, so the command past its limit is told as a page
// that stopped answering, not as a lost browser; closing the page there
// frees ChromeDriver, and the session goes on. A browser killed under such
// a command is lost, as before.
TEST_F(BrowserTest, APageThatNeverAnswersIsToldFromALostBrowserAndClosed) {
    site.page("/hung", HUNG_PAGE);
    open("/query");
    const std::string home = session().window_handle();
    // Short limits, so that a hung step is noticed after seconds.
    session().set_step_limits(3s, 3s);
    // The round that kills the browser has to come last, as no later round could use the session.
    for (const bool kill_browser : {false, true}) {
        SCOPED_TRACE(kill_browser ? "the browser killed" : "the page closed");
        // Without an opener, as a result window opens: a page process of
        // its own, which the loop holds alone.
        session().execute_script("window.open(arguments[0], '_blank', 'noopener');",
                                 nlohmann::json::array({site.url("/hung")}));
        // Holds in each round, because the round before has closed its hung window and only the
        // home window is left.
        const auto handles = Wait(session(), 5s).value_of(number_of_windows_to_be_greater_than(1));
        const std::string hung = handles[0] == home ? handles[1] : handles[0];
        session().switch_to_window(hung);
        const Element link =
            Wait(session(), 5s).value_of(presence_of_element_located(By::css("#go")));
        std::thread killer;
        if (kill_browser) {
            const pid_t browser = session().capabilities().at("goog:processID").get<pid_t>();
            // The kill comes one second into the click, well within the step limit of three, so
            // the browser is lost while the command is still pending.
            killer = std::thread([browser] {
                std::this_thread::sleep_for(1s);
                ::kill(browser, SIGKILL);
            });
        }
        const auto started = std::chrono::steady_clock::now();
        // The mouse press comes before the click itself, so the page loops in its mousedown
        // handler and the link is never followed. attempt hands the failure back as a value, which
        // lets the thread be joined before anything is asserted.
        const Result<void> clicked = attempt(session(), [&] { link.click(); });
        const auto took = std::chrono::steady_clock::now() - started;
        // Has to come before the first ASSERT, which returns from the test when it fails:
        // destroying a thread that is still joinable ends the whole process.
        if (killer.joinable()) killer.join();
        ASSERT_FALSE(clicked);
        EXPECT_LT(took, 10s) << "the step's limit and one question, not the command limit";
        if (kill_browser) {
            EXPECT_EQ(clicked.error().kind, FailureKind::BrowserGone) << clicked.error().message;
            break;
        }
        EXPECT_EQ(clicked.error().kind, FailureKind::PageHung) << clicked.error().message;
        EXPECT_EQ(free_hung_pages(session(), home), Freed::Yes);
        EXPECT_EQ(session().window_handles(), std::vector<std::string>{home});
        // The current window was the one just closed, so home has to be chosen before any command
        // that needs a window.
        session().switch_to_window(home);
        EXPECT_EQ(session().title(), "Query");
    }
}

// A page that hangs in the query page's own process (a window it opened,
// sharing its page process) leaves the query page held after the close:
// that is a browser to replace, not one to go on with.
TEST_F(BrowserTest, AHungPageThatSharesTheQueryPagesProcessLeavesNoBrowserToGoOnWith) {
    site.page("/hung", HUNG_PAGE);
    open("/query");
    const std::string home = session().window_handle();
    session().set_step_limits(3s, 3s);
    // Unlike the test above, this opens the window without noopener. The new page keeps its opener
    // and has the same origin, so the two share a page process and the endless loop holds both.
    session().execute_script("window.open(arguments[0], 'hung');",
                             nlohmann::json::array({site.url("/hung")}));
    const auto handles = Wait(session(), 5s).value_of(number_of_windows_to_be_greater_than(1));
    session().switch_to_window(handles[0] == home ? handles[1] : handles[0]);
    const Element link = Wait(session(), 5s).value_of(presence_of_element_located(By::css("#go")));
    const Result<void> clicked = attempt(session(), [&] { link.click(); });
    ASSERT_FALSE(clicked);
    EXPECT_EQ(clicked.error().kind, FailureKind::PageHung) << clicked.error().message;
    // Closing the hung window does not end the loop in the shared process, so the query page
    // cannot answer either and the result is not Freed::Yes.
    EXPECT_EQ(free_hung_pages(session(), home), Freed::RemoteEndSilent);
    // Such a browser is ended, not asked to quit.
    browser.driver().kill();
}

}  // namespace
}  // namespace quellvar::webdriver
