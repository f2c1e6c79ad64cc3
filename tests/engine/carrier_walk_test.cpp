// The carrier page walk's own parts with the real browser: the fields script
// against WebDriver's Get Element Text, and the clean-up between carriers.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/browser_slot.hpp"
#include "fake_fmcsa_site.hpp"
#include "fake_http_server.hpp"
#include "site/carrier_fields.hpp"
#include "site/carrier_queries.hpp"
#include "site/carrier_text.hpp"
#include "site/carrier_walk.hpp"
#include "test_browser.hpp"
#include "webdriver/error.hpp"
#include "webdriver/session.hpp"

namespace quellvar {
namespace {

namespace wd = webdriver;
using testing::FakeFmcsaSite;
using testing::FakeHttpServer;
using testing::TestBrowser;

// Compares the values a page script returns in bulk with those the WebDriver protocol's own
// commands give for the same queries, then checks which windows remain, and which commands are
// sent, when a session is brought back to its query window. The reference values come from one
// protocol command after another, and the two sides are matched by index, so the page must hold
// still between the two readings. The browser tests share a fixture that owns the browser; the
// clean-up tests extend it with a small site and start on its query page. The last test needs no
// browser: it attaches a session to an HTTP server with scripted answers and checks the exact
// calls it receives.
std::vector<wd::Element> elements_of(wd::Session& session, const wd::By& by) {
    return session.find_elements(by);
}

// What read_fields should give for one query, worked out with the protocol's
// own commands: Find Element(s), Get Element Text, Is Element Displayed and
// Is Element Enabled.
nlohmann::json by_protocol(wd::Session& session, const FieldQuery& query) {
    const std::vector<wd::Element> found = elements_of(session, query.by);
    // Answered before the check for an empty result, because a list of texts with no match is an
    // empty array, while the other kinds give null.
    if (query.take == FieldTake::Texts) {
        nlohmann::json texts = nlohmann::json::array();
        for (const wd::Element& e : found) texts.push_back(e.text());
        return texts;
    }
    if (found.empty()) return nullptr;
    const wd::Element& first = found.front();
    switch (query.take) {
        case FieldTake::Text:
            return first.text();
        case FieldTake::Element:
            return first.reference();
        case FieldTake::Clickable:
            // Being displayed and being enabled are the whole test here; whether another element
            // lies on top is not asked. An element that fails either one gives null, the same
            // value as an element that is absent.
            return first.is_displayed() && first.is_enabled() ? first.reference()
                                                              : nlohmann::json();
        case FieldTake::Rows: {
            nlohmann::json rows = nlohmann::json::array();
            std::vector<wd::Element> trs = first.find_elements(wd::By::tag_name("tr"));
            // Starts at 1 to leave out the table's first row. A table with one row, or none, gives
            // an empty array rather than null, which is kept for a table that was not found.
            for (std::size_t r = 1; r < trs.size(); ++r) {
                const auto heads = trs[r].find_elements(wd::By::css(query.heading));
                nlohmann::json cells = nlohmann::json::array();
                for (const wd::Element& td : trs[r].find_elements(wd::By::tag_name("td"))) {
                    cells.push_back(td.text());
                }
                // Null marks a row without a heading element, as distinct from a heading whose
                // text is empty. The second row of the edge-case table has no th, so it gives a
                // null heading and four cells.
                nlohmann::json heading = nullptr;
                if (!heads.empty()) heading = heads[0].text();
                rows.push_back({{"heading", heading}, {"cells", cells}});
            }
            return rows;
        }
        // Texts has already returned above the switch, so control does not get here.
        case FieldTake::Texts:
            break;
    }
    return nullptr;
}

// The script's values for `queries` on the current page are the protocol's.
void expect_same_as_protocol(wd::Session& session, const std::vector<FieldQuery>& queries) {
    const nlohmann::json values = read_fields(session, queries);
    // Guards the indexing below. A null result has size 0 and so fails here for a non-empty query
    // list. A failed ASSERT leaves just this helper, and the calling test goes on.
    ASSERT_EQ(values.size(), queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        EXPECT_EQ(values[i], by_protocol(session, queries[i])) << queries[i].by.describe();
    }
}

// GoogleTest builds a new fixture object for each test, so each one has a browser of its own and
// no window or page carries over.
class CarrierWalkTest : public ::testing::Test {
  protected:
    wd::Session& session() { return browser.session(); }

    TestBrowser browser;
};

// Every value the walk takes from the snapshot and the registration page,
// for every kind of carrier the fake site builds, is the text that Get
// Element Text gives.
TEST_F(CarrierWalkTest, FieldsScriptReadsWhatGetElementTextGivesOnEveryCarriersPages) {
    std::vector<testing::FakeCarrier> carriers = testing::make_carriers(2000, 26);
    const testing::Failure odd_pages[] = {
        testing::Failure::NoUsdotStatus,
        testing::Failure::NoMcs150Date,
        testing::Failure::NoSmsResultsLink,
        testing::Failure::NoOtherInformation,
        testing::Failure::NoTelephone,
        testing::Failure::NoAddress,
        testing::Failure::BadVehicleCount,
        testing::Failure::VehicleRowWithoutType,
        testing::Failure::VehicleRowMissingCell,
        testing::Failure::NoOperationChecked,
        testing::Failure::OperationCheckWithoutMark,
    };
    // The eleven faults go to indexes 0, 2, ... 20 of the 26 carriers, so the carriers between
    // them stay as they were made. The list has room for 13 faults at this spacing; more would
    // need more carriers. They are set before the site is built from the list.
    for (std::size_t i = 0; i < std::size(odd_pages); ++i) carriers[i * 2].failure = odd_pages[i];
    FakeFmcsaSite site(carriers);
    for (const testing::FakeCarrier& c : site.carriers()) {
        SCOPED_TRACE("MC " + std::to_string(c.mc_number));
        const std::string dot = std::to_string(c.usdot_number);
        session().navigate(site.safer_url() +
                           "/query.asp?searchtype=ANY&query_type=queryCarrierSnapshot&"
                           "query_param=MC_MX&query_string=" +
                           std::to_string(c.mc_number));
        expect_same_as_protocol(session(), snapshot_queries());
        // Opened by its address rather than through a link on the snapshot, so this comparison
        // also runs for a carrier whose snapshot lacks the link.
        session().navigate(site.sms_url() + "/SMS/Carrier/" + dot + "/CarrierRegistration.aspx");
        expect_same_as_protocol(session(), registration_queries());
    }
}

// Markup where a reading of its own could part from Get Element Text.
constexpr const char* kEdgeCases = R"(<!DOCTYPE html>
<html><head><title>Edge cases</title>
<style>.caps{text-transform:uppercase} .cap{text-transform:capitalize} .low{text-transform:lowercase}
.gone{display:none} .ghost{visibility:hidden} .clear{opacity:0} .flat{width:0;height:0;overflow:hidden}
.pre{white-space:pre} .prewrap{white-space:pre-wrap} .preline{white-space:pre-line}
.nowrap{white-space:nowrap} .block{display:block} .inline{display:inline}</style></head>
<body>
<table id="t"><tr><TH data-case>USDOT Status:</TH><TD data-case>  ACTIVE&nbsp;</TD>
<TD data-case><!--ACTIVE-->  ACTIVE&nbsp;</TD></tr>
<TR><TD data-case>&nbsp;  padded both ends&nbsp;&nbsp;</TD><td data-case>AUTHORIZED FOR Property<BR>
      AUTHORIZED FOR Broker Property&nbsp;</td><td data-case></td><td data-case>&nbsp;</td></TR></table>
<ul class="col1">
<li><label>Address:</label><span data-case>
  1200&nbsp;INDUSTRIAL&nbsp;BLVD<br>DALLAS,&nbsp;TX &nbsp; 75207-1234&nbsp;</span></li>
<li><label>Address:</label><span data-case><span class="street">C/O J &amp; B LEASING</span><!-- suite -->
<br>
<br><br>O&#39;FALLON,&nbsp;MO<!-- ZIP code follows -->&nbsp;63366</span></li>
<li><label>Trailing:</label><span data-case>text with trailing blanks   </span></li>
<li><label>Leading break:</label><span data-case><br>after a break<br></span></li>
<li><label>Hidden:</label><span data-case>shown <span class="gone">gone</span><span class="ghost">ghost</span><span class="clear">clear</span> end</span></li>
<li><label>Hidden parent:</label><span data-case class="ghost">ghost <b style="visibility:visible">but this</b></span></li>
<li data-case class="gone">a hidden item</li>
<li data-case class="flat">no area</li>
<li data-case><SPAN>UPPER</SPAN> <B>case</B> <I>tags</I></li>
<li data-case class="caps">made upper ß</li><li data-case class="cap">each word capital</li>
<li data-case class="low">MADE LOWER</li>
<li data-case class="pre">  kept   as
  written  </li><li data-case class="prewrap">  wrap   kept </li>
<li data-case class="preline">  lines   kept
  here  </li><li data-case class="nowrap">no   wrap
here</li>
<li data-case>zero&#8203;width&#8206;marks</li>
<li data-case>tabs	and&#12288;ideographic&#8195;spaces</li>
<li data-case>block <div>inside</div> text <p>para</p><p></p>end</li>
<li data-case><div class="inline">inline div</div> and <span class="block">block span</span> here</li>
</ul>
<ul class="cargo"><li class="checked" data-case><span>X</span>General Freight</li>
<li class="checked" data-case><span></span>Household Goods</li></ul>
<details data-case><summary>summary</summary>folded text</details>
<select data-case><option>one</option><option selected>two</option></select>
<a href="#1" data-link class="gone">SMS Results</a>
<a href="#2" data-link>&nbsp;SMS&nbsp;Results&nbsp;</a>
<a href="#3" data-link>SMS <span>Results</span></a>
<input type="SUBMIT" value="Search" data-click>
<input type="submit" value="Off" disabled data-click>
<fieldset disabled><button data-click>In a disabled fieldset</button></fieldset>
<button class="clear" data-click>See-through</button>
<button class="ghost" data-click>Invisible</button>
<a href="#4" class="gone" data-click>Carrier Registration Details</a>
<div style="position:fixed;inset:0;z-index:9"></div><a href="#5" data-click>Covered</a>
</body></html>)";

TEST_F(CarrierWalkTest, FieldsScriptReadsWhatGetElementTextGivesWhereMarkupIsOdd) {
    FakeHttpServer site;
    site.page("/edge", kEdgeCases);
    session().navigate(site.url("/edge"));

    // Every case on its own, so that a difference names its element.
    const std::size_t cases = elements_of(session(), wd::By::css("[data-case]")).size();
    // The page marks 31 elements, so losing even one fails here. Without this check, a page that
    // did not load would give no cases, and the loop below would compare nothing.
    ASSERT_GT(cases, 30u);
    std::vector<FieldQuery> queries;
    for (std::size_t i = 1; i <= cases; ++i) {
        // XPath positions start at 1, and the parentheses make the position count over the whole
        // document. Without them, [2] would mean the second marked element under each parent.
        queries.push_back({wd::By::xpath("(//*[@data-case])[" + std::to_string(i) + "]")});
    }
    queries.push_back({wd::By::css("[data-case]"), FieldTake::Texts});
    queries.push_back({wd::By::xpath("//table[@id='t']"), FieldTake::Rows, "th"});
    // Three queries that match nothing: the reference gives null for this one and for the Rows
    // query, and an empty array for Texts.
    queries.push_back({wd::By::css("#absent")});
    queries.push_back({wd::By::css("#absent"), FieldTake::Texts});
    queries.push_back({wd::By::xpath("//ul[@class='nothing']"), FieldTake::Rows, "th"});
    // A link is found by its whole rendered text, with the blanks at its ends removed. Links with
    // class gone render no text and cannot match, and "SMS" is just a part of what the links say,
    // so it finds none.
    for (const char* link : {"SMS Results", "Carrier Registration Details", "Covered", "SMS"}) {
        queries.push_back({wd::By::link_text(link), FieldTake::Element});
    }
    const std::size_t clickables = elements_of(session(), wd::By::css("[data-click]")).size();
    for (std::size_t i = 1; i <= clickables; ++i) {
        // The marked controls include ones that are disabled themselves, disabled through their
        // fieldset, or not shown. Asking for each by position makes a wrong verdict point to one
        // control.
        queries.push_back(
            {wd::By::xpath("(//*[@data-click])[" + std::to_string(i) + "]"), FieldTake::Clickable});
    }
    expect_same_as_protocol(session(), queries);

    // The cases the protocol is known to give in these words.
    const nlohmann::json values =
        read_fields(session(), {{wd::By::xpath("//td[2]")},
                                {wd::By::xpath("//li[label='Address:'][2]/span")},
                                {wd::By::xpath("//li[label='Hidden:']/span")},
                                {wd::By::link_text("SMS Results"), FieldTake::Element}});
    // The blanks before the word collapse away, and the comment in the markup adds nothing, but
    // the non-breaking space at the end survives as a space.
    EXPECT_EQ(values[0], "ACTIVE ");
    // The three br elements give the three line breaks; the line ends in the source around them
    // add none. The comment before the ZIP code leaves no trace.
    EXPECT_EQ(values[1], "C/O J & B LEASING\n\n\nO'FALLON, MO 63366");
    // The address as the walk keeps it: one line, and its state found.
    EXPECT_EQ(collapse_white_space(values[1].get<std::string>()),
              "C/O J & B LEASING O'FALLON, MO 63366");
    EXPECT_EQ(state_code_from_address(collapse_white_space(values[1].get<std::string>())), "MO");
    // The parts hidden by display, by visibility and by opacity all drop out, and the blanks left
    // on both sides of them fold into one.
    EXPECT_EQ(values[2], "shown end");
    // Comparing references shows which link was picked: #1 comes first but is hidden, and #3 reads
    // the same but comes later.
    EXPECT_EQ(values[3], session().find_element(wd::By::css("a[href='#2']")).reference());
}

TEST_F(CarrierWalkTest, FieldsScriptWaitsForItsFirstFieldWhenAsked) {
    FakeHttpServer site;
    site.page("/late", R"(<html><body><p id="b">second</p><script>
setTimeout(function () { var a = document.createElement("p"); a.id = "a";
  a.textContent = "first"; document.body.prepend(a); }, 1000);</script></body></html>)");
    session().navigate(site.url("/late"));
    const std::vector<FieldQuery> queries = {{wd::By::css("#a")}, {wd::By::css("#b")}};
    // The page adds #a 1000 ms after its script runs, so it is expected to be absent still. With
    // the last argument true, a missing first field makes the whole result null, although #b is
    // already there; without it, the missing field alone is null.
    EXPECT_TRUE(read_fields(session(), queries, true).is_null());
    EXPECT_EQ(read_fields(session(), queries), (nlohmann::json{nullptr, "second"}));
    const wd::Wait wait(session(), std::chrono::seconds(5), std::chrono::milliseconds(50));
    const wd::Condition<nlohmann::json> present{
        "#a", [&](wd::Session& s) -> std::optional<nlohmann::json> {
            nlohmann::json v = read_fields(s, queries, true);
            // An empty optional means "not yet" and makes the wait poll again; a full array ends
            // it. The limit of 5 s leaves ample room for the page's 1 s timer.
            if (v.is_null()) return std::nullopt;
            return v;
        }};
    EXPECT_EQ(wait.value_of(present), (nlohmann::json{"first", "second"}));
}

// A page of its own for each window, so that a test can tell them apart.
class CleanUpTest : public CarrierWalkTest {
  protected:
    // The base fixture's browser and the site member are both built before this body runs, so the
    // pages can be registered and the first one opened here.
    CleanUpTest() {
        site.page("/query", "<html><head><title>query</title></head><body>query</body></html>");
        site.page("/other", "<html><head><title>other</title></head><body>other</body></html>");
        site.page("/alert",
                  "<html><head><title>alert</title></head><body>"
                  "<button onclick=\"alert('hello')\">Say hello</button></body></html>");
        session().navigate(site.url("/query"));
    }

    // Opens a window on `path` from the current one; its handle.
    std::string open_window(const std::string& path) {
        // Taken before the script runs, so that the new window is the one handle missing from this
        // list. The order in which handles are listed says nothing about which is new. The session
        // stays on its current window.
        const std::vector<std::string> before = session().window_handles();
        session().execute_script("window.open(arguments[0], '_blank');",
                                 nlohmann::json::array({site.url(path)}));
        // The new window may take a moment to be listed: up to 100 looks, 50 ms apart, allow about
        // 5 s before the throw.
        for (int i = 0; i < 100; ++i) {
            for (const std::string& h : session().window_handles()) {
                if (std::find(before.begin(), before.end(), h) == before.end()) return h;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("no window opened on " + path);
    }

    // The commands the clean-up sends.
    std::vector<wd::Command> clean_up(const std::string& query,
                                      const std::optional<std::string>& current = {}) {
        std::vector<wd::Command> sent;
        session().set_command_observer(
            [&](wd::Command command, const nlohmann::json&, auto) { sent.push_back(command); });
        const WindowsBack back = return_to_query_window(session(), query, current);
        // The observer refers to the local list, so it must be gone before this method returns.
        // Removing it here also keeps the tests' own later commands out of the count.
        session().set_command_observer({});
        // EXPECT, since ASSERT cannot be used in a method that returns a value; the commands are
        // handed back even if the kind is wrong.
        EXPECT_EQ(back.kind, WindowsBack::Kind::Back) << back.left_open;
        return sent;
    }

    FakeHttpServer site;
};

// The query window need not be the first the browser lists, and the walk's
// window is closed without switching to it first.
TEST_F(CleanUpTest, ClosesEveryWindowButTheQueryWindowWhereverItIsListed) {
    open_window("/other");
    open_window("/other");
    const std::vector<std::string> handles = session().window_handles();
    ASSERT_EQ(handles.size(), 3u);
    const std::string query = handles[1];
    session().switch_to_window(handles[2]);
    using C = wd::Command;
    // With the windows listed as first, query, third and the session on the third: list them,
    // close the third where it stands, switch to the first and close it, then switch to the query
    // window.
    EXPECT_EQ(clean_up(query, handles[2]),
              (std::vector<C>{C::GetWindowHandles, C::CloseWindow, C::SwitchToWindow,
                              C::CloseWindow, C::SwitchToWindow}));
    EXPECT_EQ(session().window_handles(), std::vector<std::string>{query});
    EXPECT_EQ(session().window_handle(), query);

    // Again from the query window, the current window not told, and one of
    // the others showing an alert, which the browser's refusal to close it
    // dismisses: it is closed on the second try.
    const std::string alerting = open_window("/alert");
    open_window("/other");
    session().switch_to_window(alerting);
    session().find_element(wd::By::tag_name("button")).click();
    session().switch_to_window(query);
    const std::vector<C> sent = clean_up(query);
    // Two windows take three closes: one for the plain window, and two for the one with the alert,
    // whose first close is refused. Just counts are checked, because the order of the two windows
    // depends on how the browser lists them.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), C::CloseWindow), 3);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), C::DismissAlert), 1);
    EXPECT_EQ(session().window_handles(), std::vector<std::string>{query});
    EXPECT_EQ(session().window_handle(), query);
}

TEST_F(CleanUpTest, LostQueryWindowIsToldAndNoWindowIsClosed) {
    open_window("/other");
    EXPECT_EQ(return_to_query_window(session(), "no-such-handle").kind,
              WindowsBack::Kind::QueryWindowGone);
    // The fixture's own window and the one opened here. With no query window to go back to,
    // closing them all would end the WebDriver session.
    EXPECT_EQ(session().window_handles().size(), 2u);
}

// A fake ChromeDriver whose second window refuses to close: the clean-up
// tries, dismisses a dialog, tries again, goes back to the query window and
// says so.
TEST(CleanUpAgainstAFakeDriver, WindowThatWillNotCloseIsReportedAfterGoingBack) {
    FakeHttpServer fake;
    // The handler runs on the server's side while the test body reads the same calls and current
    // handle, so both take this lock.
    std::mutex mutex;
    std::vector<std::string> calls;
    std::string current = "query";
    fake.fallback([&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        // Keeps what follows the session id: "/session/s1/window/handles" becomes
        // "/window/handles".
        std::string path = request.path.substr(request.path.find("/s1") + 3);
        calls.push_back(request.method + " " + path);
        // A command not singled out below succeeds with a null value, as a WebDriver command
        // without a result does.
        nlohmann::json value = nullptr;
        int status = 200;
        if (request.method == "GET" && path == "/window/handles") {
            // Two plain strings in braces make a JSON array, while the name and value pairs
            // further down make an object. The list stays the same throughout, so the second
            // window is still there when the clean-up looks again.
            value = {"query", "stuck"};
        } else if (request.method == "POST" && path == "/window") {
            current = nlohmann::json::parse(request.body)["handle"];
        } else if (request.method == "DELETE" && path == "/window") {
            // Each attempt to close is refused the same way, so the retry fails too.
            status = 500;
            value = {{"error", "unexpected alert open"},
                     {"message", "unexpected alert open: {Alert text : stay}"}};
        } else if (path == "/alert/dismiss") {
            // By now there is no dialog left to dismiss. This error must not stop the clean-up:
            // the expected calls go on to a second close.
            status = 404;
            value = {{"error", "no such alert"}, {"message", "no such alert"}};
        }
        response.status = status;
        response.set_content(nlohmann::json{{"value", value}}.dump(), "application/json");
    });
    auto session = wd::Session::attach(fake.base_url(), "s1");
    // The session is said to be on "stuck" already, which is why no switch comes before the first
    // close.
    const WindowsBack back = return_to_query_window(*session, "query", "stuck");
    EXPECT_EQ(back.kind, WindowsBack::Kind::WindowLeftOpen);
    // The report must name the window and carry the driver's own reason.
    EXPECT_NE(back.left_open.find("stuck"), std::string::npos) << back.left_open;
    EXPECT_NE(back.left_open.find("unexpected alert open"), std::string::npos);
    std::lock_guard lock(mutex);
    // The handle also starts out as "query", so this alone does not prove a switch. The last
    // expected call below shows that one was made, and this shows that it went to the right
    // window.
    EXPECT_EQ(current, "query");
    // After the second refusal the handles are read once more, and the switch back comes last, so
    // a window that stays open does not keep the session from its query window.
    const std::vector<std::string> expected = {"GET /window/handles", "DELETE /window",
                                               "POST /alert/dismiss", "DELETE /window",
                                               "GET /window/handles", "POST /window"};
    EXPECT_EQ(calls, expected);
}

}  // namespace
}  // namespace quellvar
