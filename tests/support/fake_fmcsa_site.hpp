#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_http_server.hpp"

namespace quellvar::testing {

// The one thing that goes wrong for a carrier on the fake site. The comment
// names what the carrier page walk makes of it; expected_lines() and
// expected_record() say the same in code.
//
// Timing roads, as seen with Chromium 156 and ChromeDriver, and therefore not
// predicted by expected_lines() and expected_record():
// - SlowSnapshot, SlowRegistration: the browser holds the next command while
//   a page loads, up to the driver's page-load time-out (300 s unless the
//   session sets another). Below that the carrier only takes longer and gets
//   its record. With a page-load time-out shorter than `delay`, the snapshot
//   reads fail ("Fatal error on {mc}: timeout: Timed out receiving message
//   from renderer...") and the registration link's clicks both time out
//   ("MC Number {mc} Skipped. Cannot click Carrier Registration Details
//   link."). For a wait of the walk that runs out, use LateRegistrationLink.
// - ResultWindowCloses: with close_delay 0 the window is gone before the walk
//   switches to it ("Fatal error on {mc}: {e}", no handle but the original);
//   at about a second the snapshot reads fail on the closed window ("Fatal
//   error on {mc}: no such window..."); at several seconds the walk is done
//   first.
enum class Failure {
    None,

    // SAFER query page and snapshot.
    RecordNotFound,      // the snapshot is the "RECORD NOT FOUND" page: required elements not found
    NoResultWindow,      // the query page cancels this number's submit: no new window, a fatal
                         // error after the walk's wait
    ResultWindowCloses,  // the snapshot closes its own window after close_delay (timing road)
    SlowSnapshot,        // the snapshot answers after `delay` (timing road)
    NoUsdotStatus,       // no "USDOT Status:" row (the help legend still names it without the
                         // colon): required elements not found
    NoMcs150Date,        // no "MCS-150 Form Date:" row: a record with "N/A"
    NoOtherInformation,  // no "Other Information for this Carrier" box: required elements not found
    NoSmsResultsLink,    // the box without its "SMS Results" link: required elements not found

    // SMS overview.
    SmsSimpleSearch,       // SMS does not know the carrier and shows its "Simple Search" page:
                           // required elements not found
    NoRegistrationLink,    // no "Carrier Registration Details" link: timed out waiting for it
    LateRegistrationLink,  // the link is added by a script after `delay`: timed out
                           // waiting for it when `delay` is longer than the walk's wait,
                           // else a record
    RegistrationLinkNeedsScroll,  // a fixed panel covers the lower 60% of the window and the link
                                  // is far below the fold: the click, which scrolls the link to
                                  // the window's bottom edge, is intercepted; a click after
                                  // scrollIntoView() lands; a record
    RegistrationLinkCovered,      // a full-window overlay intercepts every click: cannot click

    // SMS registration details.
    SlowRegistration,           // the registration page answers after `delay` (timing road)
    NoLegalName,                // no "Legal Name:" item: timed out waiting for the legal name
    NoTelephone,                // no "Telephone:" item: error during data extraction
    NoEmail,                    // no "Email:" item: error during data extraction
    NoAddress,                  // no "Address:" item: a record with address and state "N/A"
    NoUsDotNumber,              // no "U.S. DOT#:" item: error during data extraction, no lookup
    NoDunsNumber,               // no "DUNS Number:" item: error during data extraction after the
                                // officer lookup
    BadVehicleCount,            // the term-leased cell of the first row that owns vehicles holds
                                // "N/A": the invalid-integer line, no phrase from that row
                                // (not even its owned count), and a record
    VehicleRowWithoutType,      // a total row without a vehType cell: error during data extraction
    VehicleRowMissingCell,      // a row with two count cells only: error during data extraction
    NoOperationChecked,         // no checked operation classification: error during data extraction
    OperationCheckWithoutMark,  // the checked operation classification has no "X": error during
                                // data extraction

    // More windows.
    SnapshotAlert,  // the snapshot answers after half a second and shows an alert when it
                    // loads: the browser dismisses it when the walk first reads the page, the
                    // walk tells it in a line and goes on: a record. (Sooner, before
                    // ChromeDriver has seen the new window, the browser would hold the dialog
                    // of the background window back.)
    ExtraWindow,    // the registration page opens a further window (a survey) when it loads,
                    // unasked: the browser's pop-up blocker keeps it shut; a record
    // (No further window that shows an alert as it loads: ChromeDriver 156 then never answers
    // Get Window Handles, for the dialog holds up every page of the opener's process.)

    // Hostile pages: what a broken page, a bad night on the site or a proxy
    // may serve in place of the snapshot.
    AlertNamingLostBrowser,  // like SnapshotAlert, but the alert reads "chrome not reachable":
                             // the browser dismisses it, one line tells it, and a record
    RendererCrash,           // the snapshot's script fills memory until its renderer crashes
                             // ("tab crashed"; give the browser a small script heap, e.g.
                             // --js-flags=--max-old-space-size=32, to have it in seconds): the
                             // browser is lost on every try, and the number ends as failed
    EndlessWindows,          // the snapshot opens a window every 50 ms: the browser blocks
                             // them, and a record
    Download,                // the snapshot starts a download (/download.bin) as it loads: the
                             // browser refuses it, and a record
    HungPage,                // the snapshot's script runs into a loop that never returns at the
                             // first press of the mouse (the click on "SMS Results"): the click
                             // never answers; the page is closed, the number ends as failed,
                             // and the same browser goes on
    SmsRedirectLoop,         // the SMS hand-over answers with a redirect to itself: Chromium's
                             // ERR_TOO_MANY_REDIRECTS page; the number ends as failed
    SmsConnectionReset,      // the SMS hand-over's connection is reset before any answer:
                             // Chromium's ERR_CONNECTION_RESET page; the number ends as failed
    DialogStorm,             // the SMS overview opens an alert after every dismissed one, without
                             // end: the walk is refused at every step and skips the number

    // Open data.
    OfficerLookupFails,  // the open-data service answers 200 with a body that is not JSON: the
                         // API warning line, empty officer names and a record

    // Browser.
    OriginalWindowLost,  // the query window loses its handle; see FakeFmcsaSite below
};

// How the registration page writes the address. Every style shows the same
// text: the street, a line break, then "CITY, ST ZIP".
enum class AddressMarkup {
    Spaced,     // line breaks and runs of blanks around a <br>
    RealPage,   // as the real pages write it: every blank a &nbsp; (one before and one after
                // the ZIP code as well), & as &amp;, ' as &#39;
    Decorated,  // the street in an inline <span>, comments, three <br> and &nbsp; around the
                // state
};

// One row of the registration page's vehicle table.
struct VehicleCounts {
    std::string type;  // "Straight Trucks"
    long owned = 0;
    long term_leased = 0;
    long trip_leased = 0;
};

// One carrier as the FMCSA sites and the open-data service know it. Texts are
// what the pages show; the site writes them into its markup with the padding,
// comments and line breaks of the real pages.
struct FakeCarrier {
    long mc_number = 0;
    long usdot_number = 0;

    // Snapshot.
    std::string legal_name;  // both sites show the same name
    std::string dba_name;
    std::string usdot_status = "ACTIVE";
    std::vector<std::string> operating_authority = {"AUTHORIZED FOR Property"};  // one per line
    std::string entity_type = "CARRIER";
    std::string mcs150_form_date = "01/15/2024";

    // Registration details.
    std::string street = "100 MAIN ST";
    std::string city = "DALLAS";
    std::string state = "TX";
    std::string zip = "75201";
    AddressMarkup address_markup = AddressMarkup::Spaced;
    std::string telephone = "(214) 555-0100";
    std::string email;
    std::string vehicle_miles_traveled = "1,250,000";
    std::string vmt_year = "2023";
    std::string power_units = "12";
    std::string duns_number = "--";
    std::string drivers = "14";
    std::string carrier_operation = "Interstate";
    std::string passenger = "No";
    std::string hazmat = "No";
    std::string household_goods = "No";
    std::string new_entrant = "No";
    std::string operation_classification = "Auth. For Hire";  // the checked item
    std::vector<std::string> cargo = {"General Freight"};     // the checked items, in page order
    std::vector<VehicleCounts> vehicles;  // counts of 0 show as "0" or as an empty cell

    // Open data: company_officer_1 (absent: the record has no such field) and
    // the record's legal_name when it differs from the FMCSA pages' spelling.
    std::optional<std::string> officer;
    std::optional<std::string> open_data_legal_name;

    Failure failure = Failure::None;
};

// N ordinary carriers with the MC numbers first_mc, first_mc + 1, ... and
// varied values: names with LLC, INC, "&" and DBA, addresses in several
// states and one in Mexico (no state code), with "&" and "'", in every
// address markup, ZIP+4 codes, officers with
// apostrophes, hyphens and single names, a few without an officer or whose
// open-data name is spelled otherwise, vehicle counts above 999, empty
// cargo lists. Every USDOT number is 3000000 + 7 * MC number.
std::vector<FakeCarrier> make_carriers(long first_mc, int n);

// A carrier record: the 26 fields in the workbook's column order; "State" may
// hold no value.
using ExpectedRecord = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The record that the carrier page walk should make of this carrier, worked
// out from the carrier's values and the page rules rather than from the
// served markup; absent when the walk skips it and for the timing roads.
// Assumes that `delay` is longer than the walk's wait.
std::optional<ExpectedRecord> expected_record(const FakeCarrier& carrier);

// The lines that the carrier page walk logs for this carrier, in order (the
// run loop's own lines are not included). A line ending in "{e}" stands for
// that prefix followed by the failing component's message; see line_matches.
// Empty for the timing roads. Same assumption as expected_record.
std::vector<std::string> expected_lines(const FakeCarrier& carrier);

// Whether `line` ends the walk of MC number `mc` in a run's log: a record, a
// skip or a fatal line. Lines that only report on the way (a site that did
// not answer, a carrier's page tried again, a value cut to fit a cell) do
// not.
bool ends_number(const std::string& line, std::uint64_t mc);

// True when `actual` is `expected`, or starts with the part of `expected`
// before a trailing "{e}" and goes on with some text.
bool line_matches(const std::string& expected, const std::string& actual);

struct FakeSiteOptions {
    // false: the query page has no MC/MX radio button, so preparing it fails.
    // (For a query page that cannot be loaded at all, point the run at
    // "http://127.0.0.1:" + closed_port() instead of a site.)
    bool mc_mx_radio = true;
    // How long a slow page (SlowSnapshot, SlowRegistration) takes to answer,
    // and how long a late link (LateRegistrationLink) takes to appear.
    std::chrono::milliseconds delay = std::chrono::seconds(35);
    // How long a ResultWindowCloses snapshot stays open.
    std::chrono::milliseconds close_delay{0};
    // How long every SAFER and SMS answer waits, as a distant site's do.
    std::chrono::milliseconds answer_delay{0};
};

// The FMCSA pages that the carrier page walk reads, built from a table of
// carriers, on three loopback servers:
//
//   SAFER      GET  /CompanySnapshot.aspx           the query form QueryBox
//              POST /query.asp (GET works as well)  the snapshot, or RECORD NOT FOUND
//   SMS        GET  /sms/safer_xfr.aspx?DOT=..&Form=SAFER
//                                                   302 to the overview, or to the
//                                                   Simple Search page
//              GET  /SMS/Carrier/{DOT}/Overview.aspx
//              GET  /SMS/Carrier/{DOT}/CarrierRegistration.aspx
//              GET  /SMS/Search/Index.aspx          "Safety Measurement System - Simple Search"
//              GET  /SMS/Survey.aspx                the survey that ExtraWindow opens
//   (a port of its own)                             resets every connection
//   SAFER      GET  /download.bin                   a file sent as an attachment
//   open data  GET  /resource/az4n-8mr2.json?dot_number=N
//                                                   [] or one record with legal_name
//                                                   and company_officer_1
//
// The query form searches by USDOT number, or by MC number when query_param
// is MC_MX; an MC number that is not in the table gets RECORD NOT FOUND.
// Pages answer at once (or after answer_delay) except the slow ones.
//
// Original window lost (Failure::OriginalWindowLost, checked with Chromium
// 156): a page cannot close the window that ChromeDriver opened, but a
// navigation into a prerendered page takes that window's handle away. When
// the table holds such a carrier, the query page asks the browser to
// prerender that carrier's snapshot (a GET of /query.asp) through speculation
// rules. When its MC number is submitted, the query page cancels the submit
// and, once the prerender has loaded, navigates to it: no result window
// opens, and the query window's handle is replaced by a new one. The handle
// only changes when the query window is the driver's current window at that
// moment, which it is while the walk waits for the result window. The walk
// then ends with "Fatal error on {mc}: {e}" (no new window within the wait)
// and the run's clean-up finds the original window gone. A test that needs
// the window to go at another moment can close it through the driver itself.
//
// A slow page holds its server thread until it answers or the site is
// destroyed, whichever comes first.
class FakeFmcsaSite {
  public:
    // How the site fails to answer during an outage.
    enum class Outage {
        Refused,             // the result is sent on to a closed port: the browser's own error
                             // page (ERR_CONNECTION_REFUSED)
        ServiceUnavailable,  // 503 with the "Service Unavailable" page of a web server
    };

    explicit FakeFmcsaSite(std::vector<FakeCarrier> carriers, FakeSiteOptions options = {});
    FakeFmcsaSite(const FakeFmcsaSite&) = delete;
    FakeFmcsaSite& operator=(const FakeFmcsaSite&) = delete;

    // Base addresses, "http://127.0.0.1:<port>", without a trailing slash:
    // the SAFER web site (the query page is safer_url() +
    // "/CompanySnapshot.aspx"), the SMS web site and the open-data portal.
    std::string safer_url() const { return safer_.base_url(); }
    std::string sms_url() const { return sms_.base_url(); }
    std::string open_data_url() const { return open_data_.base_url(); }

    const std::vector<FakeCarrier>& carriers() const { return carriers_; }

    // The next `count` snapshot requests (the query's results) fail as `how`
    // says; then the site answers again.
    void fail_snapshots(Outage how, int count);
    // Snapshot requests that failed so far.
    int failed_snapshots() const { return failed_snapshots_; }

    // The servers, for the requests they received.
    const FakeHttpServer& safer() const { return safer_; }
    const FakeHttpServer& sms() const { return sms_; }
    const FakeHttpServer& open_data() const { return open_data_; }

  private:
    const FakeCarrier* by_mc(long mc) const;
    const FakeCarrier* by_dot(long dot) const;

    void serve_query_page(const httplib::Request& request, httplib::Response& response);
    void serve_snapshot(const httplib::Request& request, httplib::Response& response);
    void serve_transfer(const httplib::Request& request, httplib::Response& response);
    void serve_overview(const FakeCarrier& carrier, httplib::Response& response);
    void serve_registration(const FakeCarrier& carrier, httplib::Response& response);
    void serve_open_data(const httplib::Request& request, httplib::Response& response);

    // Declared before the servers: their handlers read these until the
    // servers have stopped.
    const std::vector<FakeCarrier> carriers_;
    const FakeSiteOptions options_;
    std::map<long, size_t> by_mc_;
    std::map<long, size_t> by_dot_;

    std::atomic<Outage> outage_{Outage::Refused};
    std::atomic<int> outage_left_{0};
    std::atomic<int> failed_snapshots_{0};

    FakeHttpServer safer_;
    FakeHttpServer sms_;
    FakeHttpServer open_data_;
    ConnectionResetter resetter_;  // SmsConnectionReset's hand-over goes here
};

}  // namespace quellvar::testing
