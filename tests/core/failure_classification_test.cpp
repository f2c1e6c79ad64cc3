// What a failed browser step, or a page that is not the site's, says: whose
// failure it is and what follows. Pure functions, tried as tables.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/run_policies.hpp"
#include "site/page_trouble.hpp"
#include "webdriver/error.hpp"
#include "webdriver/failure.hpp"
#include "webdriver/session.hpp"

namespace quellvar {
namespace {

namespace wd = webdriver;
using wd::FailureKind;
using wd::Probe;
using wd::Reply;

// Which question follows a failed command, and what its answer makes of the
// failure: a command past its limit whose browser still answers is held up
// by its page; a code that says the browser is gone needs no question.
TEST(FailureClassification, ATimeOutIsTheBrowsersOrItsPagesByWhatTheBrowserAnswersAfter) {
    using Kind = http::TransportErrorKind;
    const auto past_limit = std::make_shared<wd::TransportError>(
        Kind::Timeout, "no reply from ChromeDriver to POST .../click: Operation timed out");
    const auto hub_lost_node = std::make_shared<wd::W3CError>(
        "unknown error", "Unable to execute request for an existing session: Connection error");
    struct Row {
        const char* name;
        std::shared_ptr<std::exception> error;
        bool devtools_at_hand;  // a browser on this machine
        Probe probe;
        wd::Probes probes;  // the answer to that question
        FailureKind kind;
    };
    const std::vector<Row> rows = {
        {"past its limit, the browser answers",
         past_limit,
         true,
         Probe::DevTools,
         {Reply::Answered, Reply::NotAsked},
         FailureKind::PageHung},
        {"past its limit, the browser is silent",
         past_limit,
         true,
         Probe::DevTools,
         {Reply::Silent, Reply::NotAsked},
         FailureKind::BrowserGone},
        {"past its limit, the browser refuses",
         past_limit,
         true,
         Probe::DevTools,
         {Reply::Gone, Reply::NotAsked},
         FailureKind::BrowserGone},
        // A Grid: no DevTools endpoint of ours.
        {"past its limit on a Grid, the hub answers now",
         past_limit,
         false,
         Probe::RemoteEnd,
         {Reply::NotAsked, Reply::Answered},
         FailureKind::TimedOut},
        {"past its limit on a Grid, the hub is silent too",
         past_limit,
         false,
         Probe::RemoteEnd,
         {Reply::NotAsked, Reply::Silent},
         FailureKind::PageHung},
        {"past its limit on a Grid, the session is gone",
         past_limit,
         false,
         Probe::RemoteEnd,
         {Reply::NotAsked, Reply::Gone},
         FailureKind::BrowserGone},
        {"a hub that lost its node, asked again: answers",
         hub_lost_node,
         true,
         Probe::RemoteEnd,
         {Reply::NotAsked, Reply::Answered},
         FailureKind::PageError},
        {"a hub that lost its node, asked again: silent",
         hub_lost_node,
         true,
         Probe::RemoteEnd,
         {Reply::NotAsked, Reply::Silent},
         FailureKind::BrowserGone},
        {"a hub that lost its node, asked again: gone",
         hub_lost_node,
         false,
         Probe::RemoteEnd,
         {Reply::NotAsked, Reply::Gone},
         FailureKind::BrowserGone},
        // Told by the code or the transport alone.
        {"refused",
         std::make_shared<wd::TransportError>(Kind::Refused, "refused"),
         true,
         Probe::None,
         {},
         FailureKind::BrowserGone},
        {"dropped",
         std::make_shared<wd::TransportError>(Kind::Other, "dropped"),
         true,
         Probe::None,
         {},
         FailureKind::BrowserGone},
        {"tab crashed",
         std::make_shared<wd::W3CError>("tab crashed", "tab crashed"),
         true,
         Probe::None,
         {},
         FailureKind::BrowserGone},
        {"invalid session",
         std::make_shared<wd::W3CError>("invalid session id", "gone"),
         false,
         Probe::None,
         {},
         FailureKind::BrowserGone},
        {"a reply over the size limit",
         std::make_shared<wd::TransportError>(Kind::TooLarge, "big"),
         true,
         Probe::None,
         {},
         FailureKind::PageError},
        // ChromeDriver's own time-out: the page load or a script ran past the
        // browser's limits, which is a slow page, told as before.
        {"the renderer's time-out",
         std::make_shared<wd::W3CError>("timeout",
                                        "timeout: Timed out receiving message from renderer: 60"),
         true,
         Probe::None,
         {},
         FailureKind::TimedOut},
        {"a script's time-out",
         std::make_shared<wd::W3CError>("script timeout", "slow"),
         true,
         Probe::None,
         {},
         FailureKind::TimedOut},
        {"a wait that ran out",
         std::make_shared<wd::TimeoutError>("timed out after 30 s"),
         true,
         Probe::None,
         {},
         FailureKind::TimedOut},
        {"dialogs",
         std::make_shared<wd::W3CError>(
             "unexpected alert open", "unexpected alert open: {Alert text : chrome not reachable}"),
         true,
         Probe::None,
         {},
         FailureKind::Dialogs},
        {"no such element",
         std::make_shared<wd::W3CError>("no such element", "#USDOT"),
         true,
         Probe::None,
         {},
         FailureKind::NoSuchElement},
        {"stale",
         std::make_shared<wd::W3CError>("stale element reference", "stale"),
         true,
         Probe::None,
         {},
         FailureKind::PageError},
        {"a value of the page's",
         std::make_shared<std::runtime_error>("no X mark"),
         true,
         Probe::None,
         {},
         FailureKind::PageError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(wd::probe_for(*row.error, row.devtools_at_hand), row.probe);
        EXPECT_EQ(wd::classify_failure(*row.error, row.probes), row.kind);
        if (row.probe != Probe::None) continue;
        // What needs no question is not changed by an answer either.
        for (Reply reply : {Reply::Answered, Reply::Gone, Reply::Silent}) {
            EXPECT_EQ(wd::classify_failure(*row.error, {reply, reply}), row.kind);
        }
    }
}

// What each command may take: those that wait on a page get the page's
// limits plus a margin, beginning and ending the session the command limit.
TEST(FailureClassification, CommandsThatWaitOnAPageHaveThePagesLimits) {
    using std::chrono::seconds;
    const auto session = wd::Session::attach("http://127.0.0.1:9", "ab12", seconds(120));
    EXPECT_EQ(session->limit_for(wd::Command::ElementClick), seconds(120)) << "unset: all alike";
    session->set_step_limits(seconds(70), seconds(100));
    const std::pair<wd::Command, seconds> limits[] = {
        {wd::Command::ElementClick, seconds(70)},     {wd::Command::ElementSendKeys, seconds(70)},
        {wd::Command::FindElement, seconds(70)},      {wd::Command::FindElements, seconds(70)},
        {wd::Command::GetWindowHandles, seconds(70)}, {wd::Command::GetTitle, seconds(70)},
        {wd::Command::NavigateTo, seconds(70)},       {wd::Command::ExecuteScript, seconds(100)},
        {wd::Command::NewSession, seconds(120)},      {wd::Command::DeleteSession, seconds(120)},
        {wd::Command::Status, seconds(120)},          {wd::Command::Shutdown, seconds(120)},
    };
    for (const auto& [command, limit] : limits) {
        EXPECT_EQ(session->limit_for(command), limit) << wd::route_of(command).path;
    }
    session->set_step_limits(seconds(300), seconds(300));
    EXPECT_EQ(session->limit_for(wd::Command::ElementClick), seconds(120)) << "never past it";
}

// Where the line between a carrier's own pages and the site lies.
TEST(PageTrouble, ChromiumsErrorPageAfterSaferAnsweredIsTheCarriersAndARefusalTheSites) {
    using Kind = PageTrouble::Kind;
    struct Row {
        const char* name;
        ShownPage page;
        std::optional<PageTrouble> trouble;
        TroubleOf before_safer_answered;
        TroubleOf after_safer_answered;
    };
    const std::vector<Row> rows = {
        {"a redirect loop",
         {"chrome-error://chromewebdata/", "ERR_TOO_MANY_REDIRECTS", "127.0.0.1",
          "This page isn’t working"},
         PageTrouble{Kind::BrowserError, "ERR_TOO_MANY_REDIRECTS"},
         TroubleOf::Site,
         TroubleOf::Carrier},
        {"a reset, its error code padded",
         {"http://127.0.0.1:4000/sms/safer_xfr.aspx", "\n  ERR_CONNECTION_RESET ", "", ""},
         PageTrouble{Kind::BrowserError, "ERR_CONNECTION_RESET"},
         TroubleOf::Site,
         TroubleOf::Carrier},
        {"a certificate the browser does not trust (seen with Chromium 156)",
         {"chrome-error://chromewebdata/", "net::ERR_CERT_AUTHORITY_INVALID", "Privacy error",
          "Your connection is not private"},
         PageTrouble{Kind::BrowserError, "net::ERR_CERT_AUTHORITY_INVALID"},
         TroubleOf::Site,
         TroubleOf::Carrier},
        {"an error page without a code",
         {"chrome-error://chromewebdata/", "", "", ""},
         PageTrouble{Kind::BrowserError, "the browser could not load the page"},
         TroubleOf::Site,
         TroubleOf::Carrier},
        {"the site turns the run away",
         {"https://safer.fmcsa.dot.gov/query.asp", "", "Access Denied", "Access Denied"},
         PageTrouble{Kind::SiteRefusal, "Access Denied"},
         TroubleOf::Site,
         TroubleOf::Site},
        {"a server before the site",
         {"https://ai.fmcsa.dot.gov/SMS/", "", "", "503 Service Unavailable"},
         PageTrouble{Kind::SiteRefusal, "503 Service Unavailable"},
         TroubleOf::Site,
         TroubleOf::Site},
        {"too many requests",
         {"https://ai.fmcsa.dot.gov/SMS/", "", "429 Too Many Requests", ""},
         PageTrouble{Kind::SiteRefusal, "429 Too Many Requests"},
         TroubleOf::Site,
         TroubleOf::Site},
        // A carrier's own page that merely mentions the words is no trouble.
        {"a carrier named so",
         {"https://ai.fmcsa.dot.gov/SMS/Carrier/1/Overview.aspx", "",
          "SMS - ACCESS DENIED TRUCKING LLC - Carrier Overview", "Carrier Overview"},
         std::nullopt,
         TroubleOf::Site,
         TroubleOf::Site},
        {"the snapshot",
         {"https://safer.fmcsa.dot.gov/query.asp", "", "SAFER Web", ""},
         std::nullopt,
         TroubleOf::Site,
         TroubleOf::Site},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto trouble = page_trouble(row.page);
        EXPECT_EQ(trouble, row.trouble);
        if (!trouble) continue;
        EXPECT_EQ(trouble_of(*trouble, false), row.before_safer_answered);
        EXPECT_EQ(trouble_of(*trouble, true), row.after_safer_answered);
    }
}

// Error pages on different carriers' own pages, one after the other: the
// third different carrier makes it the site's; the same carrier again, or a
// page of the site answering between them, does not.
TEST(PageTrouble, SeveralDifferentCarriersInARowAreTheSite) {
    struct Row {
        std::vector<std::uint64_t> met;  // 0: a page of the site answered
        bool site;                       // after the last one
    };
    const std::vector<Row> rows = {
        {{10}, false},
        {{10, 10, 10, 10}, false},
        {{10, 11}, false},
        {{10, 11, 12}, true},
        {{10, 10, 11, 11, 12}, true},
        {{10, 11, 0, 12}, false},
        {{10, 11, 0, 12, 13, 14}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.met));
        CarrierPageErrors errors;
        bool site = false;
        for (std::uint64_t mc : row.met) {
            if (mc == 0) {
                carrier_pages_answered(errors);
                site = false;
            } else {
                site = carrier_page_error(errors, mc, 3);
            }
        }
        EXPECT_EQ(site, row.site);
    }
}

}  // namespace
}  // namespace quellvar
