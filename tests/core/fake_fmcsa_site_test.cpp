// The fake FMCSA site over plain HTTP: what it answers, and that its pages
// hold what its own expectations claim. The walk through it with a real
// browser is the engine's tests' business.
#include "fake_fmcsa_site.hpp"

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace quellvar::testing {
namespace {

using namespace std::chrono_literals;

// The five-second read limit turns a page that never comes into a failed result instead of a
// stalled test run. The slow-page test raises it for its own client.
httplib::Client client_for(const std::string& base_url) {
    httplib::Client client(base_url);
    client.set_read_timeout(5, 0);
    return client;
}

// Pages may spell the tag in either case, so the upper-case form is tried first and the lower-case
// one taken otherwise. The 7 is the length of the tag, which puts the start on the first letter of
// the title. The page must hold one of the two spellings.
std::string title_of(const std::string& page) {
    const size_t start = page.find("<TITLE>") != std::string::npos ? page.find("<TITLE>") + 7
                                                                   : page.find("<title>") + 7;
    // Searching from the start of the title passes over closing tags before it, and stopping at
    // the slash makes the case of the closing tag irrelevant.
    const size_t end = page.find("</", start);
    return page.substr(start, end - start);
}

// Sends the same four fields as the search form checked below. The result is empty when no reply
// came, so callers assert it before they read the status or body.
httplib::Result query(httplib::Client& safer, const std::string& param, const std::string& text) {
    return safer.Post("/query.asp", httplib::Params{{"searchtype", "ANY"},
                                                    {"query_type", "queryCarrierSnapshot"},
                                                    {"query_param", param},
                                                    {"query_string", text}});
}

TEST(FakeFmcsaSiteTest, QueryFindsCarriersByMcOrUsdotAndAnswersRecordNotFoundOtherwise) {
    // The MC numbers run upwards from the first argument, here 1234, 1235 and 1236. The failure is
    // put on the third before the site is built from the vector.
    std::vector<FakeCarrier> carriers = make_carriers(1234, 3);
    carriers[2].failure = Failure::RecordNotFound;
    FakeFmcsaSite site(carriers);
    httplib::Client safer = client_for(site.safer_url());

    struct Case {
        std::string param, text;
        // Points into the carriers vector, which must not grow or move while the cases are in use.
        // Null means that the record-not-found page is expected.
        const FakeCarrier* found;
    };
    const std::string dot = std::to_string(carriers[1].usdot_number);
    // A number counts only under its own kind: the second carrier's USDOT number finds it under
    // USDOT but nothing under MC_MX, and 1234 the other way round. Leading zeros are ignored, so
    // 0001235 finds MC 1235, while text with a letter in it, such as 12x, finds nothing.
    const Case cases[] = {
        {"MC_MX", "1234", &carriers[0]},
        {"MC_MX", "0001235", &carriers[1]},
        {"USDOT", dot, &carriers[1]},
        {"MC_MX", dot, nullptr},
        {"USDOT", "1234", nullptr},
        {"MC_MX", "1236", nullptr},  // RecordNotFound
        {"MC_MX", "999", nullptr},
        {"MC_MX", "12x", nullptr},
        {"NAME", carriers[0].legal_name, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param + "=" + c.text);
        auto result = query(safer, c.param, c.text);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        const std::string& page = result->body;
        if (c.found) {
            EXPECT_EQ(title_of(page), "SAFER Web - Company Snapshot " + c.found->legal_name);
            // The cell is matched down to its line break, its spaces and the HTML comment before
            // the status, so a change in the fake page's layout fails here even if the visible
            // text stays the same.
            EXPECT_NE(page.find("<A CLASS=\"querylabel\" HREF=\"saferhelp.aspx#USDOTStatus\">USDOT "
                                "Status:</A></TH>\n    <TD CLASS=\"queryfield\" VALIGN=top "
                                "WIDTH=\"30%\"><!--ACTIVE-->  ACTIVE&nbsp;</TD>"),
                      std::string::npos);
            EXPECT_NE(page.find("<B>Other Information for this Carrier</B>"), std::string::npos);
        } else {
            // A failed search also answers 200, so only the page itself tells the two outcomes
            // apart: the end of the title, and the absence of any label cell.
            EXPECT_TRUE(title_of(page).ends_with("RECORD NOT FOUND")) << title_of(page);
            EXPECT_EQ(page.find("querylabel"), std::string::npos);
        }
    }

    // The query page's form is the one the walk fills in.
    auto form = safer.Get("/CompanySnapshot.aspx");
    ASSERT_TRUE(form);
    // The closing bracket straight after the MC_MX value shows that this button is not
    // preselected; USDOT is the one marked CHECKED.
    for (const char* part :
         {"<FORM NAME=\"QueryBox\" ACTION=\"query.asp\" METHOD=\"POST\">",
          "NAME=\"searchtype\" VALUE=\"ANY\"", "NAME=\"query_type\" VALUE=\"queryCarrierSnapshot\"",
          "NAME=\"query_param\" VALUE=\"USDOT\" CHECKED", "NAME=\"query_param\" VALUE=\"MC_MX\">",
          "NAME=\"query_param\" VALUE=\"NAME\"", "NAME=\"query_string\"",
          "<INPUT TYPE=SUBMIT VALUE=\"Search\">"}) {
        EXPECT_NE(form->body.find(part), std::string::npos) << part;
    }
}

TEST(FakeFmcsaSiteTest, SmsResultsLinkGoesThroughTheSmsRedirect) {
    std::vector<FakeCarrier> carriers = make_carriers(500, 2);
    carriers[1].failure = Failure::SmsSimpleSearch;
    FakeFmcsaSite site(carriers);
    httplib::Client safer = client_for(site.safer_url());
    httplib::Client sms = client_for(site.sms_url());

    struct Case {
        // A reference and not a copy, because the last check of the loop compares addresses to
        // tell the first carrier from the second.
        const FakeCarrier& carrier;
        std::string landing, title;
    };
    const Case cases[] = {
        {carriers[0], "/SMS/Carrier/" + std::to_string(carriers[0].usdot_number) + "/Overview.aspx",
         "SMS - " + carriers[0].legal_name + " - Carrier Overview"},
        {carriers[1], "/SMS/Search/Index.aspx", "Safety Measurement System - Simple Search"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carrier.mc_number);
        auto snapshot = query(safer, "MC_MX", std::to_string(c.carrier.mc_number));
        ASSERT_TRUE(snapshot);
        // Inside an HTML attribute the ampersand is written as an entity. The request below is
        // sent by hand and so uses the plain character.
        const std::string href =
            site.sms_url() + "/sms/safer_xfr.aspx?DOT=" + std::to_string(c.carrier.usdot_number) +
            "&amp;Form=SAFER";
        EXPECT_NE(snapshot->body.find("<A HREF=\"" + href + "\">SMS Results</A>"),
                  std::string::npos);

        auto transfer = sms.Get(
            "/sms/safer_xfr.aspx?DOT=" + std::to_string(c.carrier.usdot_number) + "&Form=SAFER");
        ASSERT_TRUE(transfer);
        // The httplib client does not follow redirects unless told to, which lets the test see the
        // 302 itself and then fetch the landing page as a separate step.
        EXPECT_EQ(transfer->status, 302);
        EXPECT_EQ(transfer->get_header_value("Location"), c.landing);

        auto landing = sms.Get(c.landing);
        ASSERT_TRUE(landing);
        EXPECT_EQ(title_of(landing->body), c.title);
        // Compares two truths: the details link must be there for the first carrier and must be
        // missing on the simple search page where the second one lands.
        EXPECT_EQ(landing->body.find(">Carrier Registration Details</a>") != std::string::npos,
                  &c.carrier == &carriers[0]);
    }
}

// Every registration value of the expected record is on the registration
// page under its label, and each missing-item failure takes exactly its item
// away.
TEST(FakeFmcsaSiteTest, RegistrationPageHoldsWhatTheExpectedRecordsSay) {
    // These thirteen take MC numbers 7000 to 7012 and the broken ones start at 8000, so the two
    // groups cannot share an MC number on the one site that serves both.
    std::vector<FakeCarrier> carriers = make_carriers(7000, 13);
    const std::pair<Failure, std::string> missing[] = {
        {Failure::NoLegalName, "Legal Name:"},  {Failure::NoTelephone, "Telephone:"},
        {Failure::NoEmail, "Email:"},           {Failure::NoAddress, "Address:"},
        {Failure::NoUsDotNumber, "U.S. DOT#:"}, {Failure::NoDunsNumber, "DUNS Number:"},
    };
    std::vector<FakeCarrier> broken = make_carriers(8000, static_cast<int>(std::size(missing)));
    // Carrier i gets failure i of the table, and the last loop of the test relies on that pairing.
    for (size_t i = 0; i < std::size(missing); ++i) broken[i].failure = missing[i].first;
    std::vector<FakeCarrier> all = carriers;
    all.insert(all.end(), broken.begin(), broken.end());
    FakeFmcsaSite site(all);
    httplib::Client sms = client_for(site.sms_url());

    // No reply gives an empty page, which cannot pass unnoticed: the checks that expect some text
    // on it then fail.
    auto registration = [&](const FakeCarrier& c) {
        auto page =
            sms.Get("/SMS/Carrier/" + std::to_string(c.usdot_number) + "/CarrierRegistration.aspx");
        return page ? page->body : std::string();
    };
    // Builds the whole list item, so a right value under the wrong label does not match.
    auto item = [](const std::string& label, const std::string& value) {
        return "<li><label>" + label + "</label><span class=\"dat\">" + value + "</span></li>";
    };
    // The left side is the field's name in the expected record and the right side the label on the
    // page. They are not always the same text plus a colon: the field "U.S DOT" stands under "U.S.
    // DOT#:".
    const std::pair<std::string, std::string> labels[] = {
        {"Telephone", "Telephone:"},
        {"Email", "Email:"},
        {"U.S DOT", "U.S. DOT#:"},
        {"Vehicle Miles Traveled", "Vehicle Miles Traveled:"},
        {"VMT Year", "VMT Year:"},
        {"Power Units", "Power Units:"},
        {"DUNS Number", "DUNS Number:"},
        {"Drivers", "Drivers:"},
        {"Carrier Operation", "Carrier Operation:"},
        {"Passenger", "Passenger:"},
        {"HM", "HM:"},
        {"HHG", "HHG:"},
        {"New Entrant", "New Entrant:"},
    };
    for (const FakeCarrier& c : carriers) {
        SCOPED_TRACE(c.mc_number);
        const std::string page = registration(c);
        auto record = expected_record(c);
        ASSERT_TRUE(record);
        // Pins the number of fields, so adding or dropping one fails here and calls for a look at
        // the label table above.
        ASSERT_EQ(record->size(), 26u);
        // A field without a value reads as empty text, so the page must then show the label with
        // an empty span. An unknown name is reported with ADD_FAILURE because the fatal assertions
        // return from the function without a value and cannot be used in a lambda that returns a
        // string.
        auto field = [&](const std::string& name) {
            for (const auto& [key, value] : *record) {
                if (key == name) return value.value_or("");
            }
            ADD_FAILURE() << "no field " << name;
            return std::string();
        };
        for (const auto& [name, label] : labels) {
            EXPECT_NE(page.find(item(label, field(name))), std::string::npos) << label;
        }
        std::string name = c.legal_name;
        // The page holds the name as HTML, so "A & B" is looked for as "A &amp; B". One
        // replacement is made, which serves names with at most one ampersand.
        if (size_t amp = name.find('&'); amp != std::string::npos) name.replace(amp, 1, "&amp;");
        EXPECT_NE(page.find(item("Legal Name:", name)), std::string::npos);
        // The classification is shown as a ticked list entry without a label, so the item helper
        // does not fit it.
        EXPECT_NE(page.find("<li class=\"checked\"><span>X</span>" +
                            field("Operation Classification") + "</li>"),
                  std::string::npos);
        // The address is markup: street and city around a <br>, in the
        // carrier's style.
        const std::string zip = c.zip;
        // The entries must stand in the order of the address_markup values, since that value is
        // used as the index. A new style needs an entry here, or the lookup would run past the
        // end.
        const std::string markup[] = {
            "<br>\n                  " + c.city + ", " + c.state + "  " + zip + "\n",
            ",&nbsp;" + c.state + " &nbsp; " + zip + "&nbsp;</span>",
            "</span><!-- suite -->\n<br>\n<br><br>" + c.city + ",&nbsp;" + c.state +
                "<!-- ZIP code follows -->&nbsp;" + zip + "</span>",
        };
        EXPECT_NE(page.find(markup[static_cast<int>(c.address_markup)]), std::string::npos)
            << static_cast<int>(c.address_markup);
        EXPECT_NE(page.find("<th class=\"vehType\" scope=\"row\">Truck Tractors</th>"),
                  std::string::npos);
    }
    for (size_t i = 0; i < std::size(missing); ++i) {
        SCOPED_TRACE(missing[i].second);
        const std::string page = registration(broken[i]);
        for (const auto& [failure, label] : missing) {
            // Both sides are truths that must agree: with i = 1 the telephone label has to be
            // missing while the other five are present. This catches a failure that removes too
            // much as well as one that removes nothing.
            EXPECT_EQ(page.find("<label>" + label + "</label>") == std::string::npos,
                      failure == broken[i].failure)
                << label;
        }
    }
}

TEST(FakeFmcsaSiteTest, OpenDataAnswersWithTheCarriersOfficer) {
    std::vector<FakeCarrier> carriers = make_carriers(300, 2);
    // An apostrophe needs no escape in JSON, so the name must come back exactly as set.
    carriers[0].officer = "ROBERT O'BRIEN";
    carriers[1].failure = Failure::OfficerLookupFails;
    FakeFmcsaSite site(carriers);
    httplib::Client data = client_for(site.open_data_url());
    auto lookup = [&](long dot) {
        return data.Get("/resource/az4n-8mr2.json?dot_number=" + std::to_string(dot));
    };

    auto found = lookup(carriers[0].usdot_number);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, 200);
    auto records = nlohmann::json::parse(found->body);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["legal_name"], carriers[0].legal_name);
    EXPECT_EQ(records[0]["company_officer_1"], "ROBERT O'BRIEN");

    // A number that no carrier has gets an empty array, which is still valid JSON, unlike the
    // failing lookup below.
    auto unknown = lookup(1);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->body, "[]");

    auto failing = lookup(carriers[1].usdot_number);
    ASSERT_TRUE(failing);
    EXPECT_EQ(failing->status, 200);
    // The failing lookup also has status 200, so the broken body is its only sign. accept checks
    // the syntax without throwing.
    EXPECT_FALSE(nlohmann::json::accept(failing->body));
}

// A slow page waits on the server's stop: the site goes away at once even
// while a browser waits for that page.
TEST(FakeFmcsaSiteTest, SlowPageDoesNotHoldUpTheSiteWhenItCloses) {
    std::vector<FakeCarrier> carriers = make_carriers(10, 1);
    carriers[0].failure = Failure::SlowSnapshot;
    FakeSiteOptions options;
    // Far longer than the five seconds allowed below, so the site can close in time only by
    // cutting the delay short.
    options.delay = 60s;
    // Held by pointer so that the test chooses the moment of destruction and can time it.
    auto site = std::make_unique<FakeFmcsaSite>(carriers, options);
    httplib::Client safer = client_for(site->safer_url());
    // The usual five seconds could let the client give up first, and the close would then no
    // longer meet a waiting request.
    safer.set_read_timeout(30, 0);
    // The async policy is needed: a deferred query would not start before get, and the loop that
    // waits for the request would never end.
    auto pending = std::async(std::launch::async, [&] { return query(safer, "MC_MX", "10"); });
    while (site->safer().requests().empty()) std::this_thread::sleep_for(5ms);

    const auto start = std::chrono::steady_clock::now();
    site.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Joins the query, which uses the client by reference. Its result is not looked at, since a
    // cut connection is as good as a page here.
    pending.get();
}

}  // namespace
}  // namespace quellvar::testing
