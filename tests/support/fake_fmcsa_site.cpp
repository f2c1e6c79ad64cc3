/*
 * Serves made-up carriers over three HTTP servers and foretells what a program that walks those
 * pages should record and print. The constructor indexes the carriers by MC and USDOT number and
 * ties routes to handlers, which look a carrier up and pass it to a page builder. A carrier's one
 * Failure value spoils its pages or the answers that lead to them, and expected_record and
 * expected_lines read the same value, so a change to a page and its expectation belong together.
 * Fixed markup comes from template files through fill; rows and lists are built in code.
 */
#include "fake_fmcsa_site.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "site/carrier_text.hpp"
#include "test_paths.hpp"

namespace quellvar::testing {

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";

// ---------------------------------------------------------------------------
// Small text helpers.

std::string html(std::string_view text) {
    // Apostrophes pass through unchanged, and address_markup relies on that to encode them itself
    // afterwards. Text that is already escaped must not come here again: &amp; would turn into
    // &amp;amp;.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string with_commas(long value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits from it to the end number a multiple of
        // three: in 1234567 that holds at i = 1 (six left) and i = 4 (three left), giving
        // 1,234,567. The test on i keeps a comma from leading a number such as 123.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    // The sign is set aside until now so that it is not counted among the digits: -1234 gives
    // -1,234.
    return value < 0 ? "-" + out : out;
}

std::string padded_mc(long mc) {
    std::string digits = std::to_string(mc);
    // 12345 becomes 0012345, while a number of seven digits or more stays whole. The size test
    // also keeps the unsigned subtraction from wrapping round to a huge count.
    return digits.size() < 7 ? std::string(7 - digits.size(), '0') + digits : digits;
}

// Gives a value only when the text, apart from blanks at its ends, is one complete number. Empty
// text, "12a", "+5" and a number too large for long all give nothing, so callers treat them as an
// unknown carrier.
std::optional<long> whole_number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use and still reports success, so end has
    // to be compared with the end of the text to turn "12a" away.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
    return value;
}

// A form field of the request: from the query of a GET, from the
// url-encoded body of a POST.
std::string field(const httplib::Request& request, const std::string& name) {
    // The parsed parameters win, and the body is searched only when the name is not among them.
    if (request.has_param(name.c_str())) return request.get_param_value(name.c_str());
    httplib::Params body;
    httplib::detail::parse_query_text(request.body, body);
    auto it = body.find(name);
    // A field that is absent reads the same as one sent empty.
    return it == body.end() ? std::string() : it->second;
}

// A carrier holds a single failure value, so has() can be true for one failure at most. The page
// builders lean on this where two branches set the same variable.
bool has(const FakeCarrier& carrier, Failure failure) { return carrier.failure == failure; }

// The one vehicle row whose term-leased cell is spoilt for BadVehicleCount:
// the first row that owns vehicles, so that a walk that keeps half a row
// shows it.
size_t spoilt_vehicle_row(const FakeCarrier& carrier) {
    for (size_t i = 0; i < carrier.vehicles.size(); ++i) {
        if (carrier.vehicles[i].owned > 0) return i;
    }
    // No row owns a vehicle, so the first row is the one to spoil. An empty list gives 0 too,
    // which does no harm because both callers compare the index inside a loop over the rows and do
    // not use it to reach into the list.
    return 0;
}

// ---------------------------------------------------------------------------
// Standard lists of the registration page.

const std::vector<std::string> kOperationClasses = {
    "Auth. For Hire",
    "Exempt For Hire",
    "Private(Property)",
    "Priv. Pass. (Business)",
    "Priv. Pass. (Non-business)",
    "Migrant",
    "U.S. Mail",
    "Fed. Gov't",
    "State Gov't",
    "Local Gov't",
    "Indian Nation",
    "Other",
};

// Cargo is matched to these entries by exact text. A name spelt differently would still be shown
// as checked, while the entry it was meant for would appear as unchecked.
const std::vector<std::string> kCargoClasses = {
    "General Freight",
    "Household Goods",
    "Metal: sheets, coils, rolls",
    "Motor Vehicles",
    "Drive/Tow away",
    "Logs, Poles, Beams, Lumber",
    "Building Materials",
    "Mobile Homes",
    "Machinery, Large Objects",
    "Fresh Produce",
    "Liquids/Gases",
    "Intermodal Cont.",
    "Passengers",
    "Oilfield Equipment",
    "Livestock",
    "Grain, Feed, Hay",
    "Coal/Coke",
    "Meat",
    "Garbage/Refuse",
    "US Mail",
    "Chemicals",
    "Commodities Dry Bulk",
    "Refrigerated Food",
    "Beverages",
    "Paper Products",
    "Utilities",
    "Agricultural/Farm Supplies",
    "Construction",
    "Water Well",
};

// A classification list: the checked items in the order given, with unchecked
// items of the standard list before, between and after them.
std::string classification_list(const std::string& css_class, const std::vector<std::string>& all,
                                const std::vector<std::string>& checked, bool mark_checked) {
    // What is left of the standard list once the checked items are taken out, still in its
    // standard order.
    std::vector<std::string> unchecked;
    for (const std::string& item : all) {
        if (std::find(checked.begin(), checked.end(), item) == checked.end()) {
            unchecked.push_back(item);
        }
    }
    std::string out = "        <ul class=\"" + css_class + "\">\n";
    size_t next = 0;
    // Writes up to count unchecked items, carrying on from where the last call stopped, since next
    // is shared between the calls. It stops quietly when the items run out.
    auto emit_unchecked = [&](size_t count) {
        for (; count > 0 && next < unchecked.size(); --count, ++next) {
            out += "          <li><span></span>" + html(unchecked[next]) + "</li>\n";
        }
    };
    for (const std::string& item : checked) {
        // Two unchecked items go before each checked one. With only "Household Goods" checked, the
        // list opens with General Freight and Metal: sheets, coils, rolls, then the checked item,
        // then the rest.
        emit_unchecked(2);
        // Without the mark the item keeps its checked class but its span is empty. That is how
        // OperationCheckWithoutMark differs from NoOperationChecked, where no item has the class
        // at all.
        out += "          <li class=\"checked\"><span>" + std::string(mark_checked ? "X" : "") +
               "</span>" + html(item) + "</li>\n";
    }
    // The full size is merely an upper bound here, as the lambda stops at the end of the list.
    // When nothing is checked, this call writes the whole list.
    emit_unchecked(unchecked.size());
    return out + "        </ul>\n";
}

// ---------------------------------------------------------------------------
// Page templates, kept as files in tests/support/fake_site_html/ and read
// once. A placeholder {{name}} takes the value given for it. A placeholder
// alone on its line stands for whole lines: its value ends with a line break,
// or is empty and the line goes.

using Values = std::initializer_list<std::pair<std::string_view, std::string_view>>;

const std::string& template_text(const std::string& name) {
    // The lock covers the lookup and the load together, so requests answered at the same time do
    // not change the map under one another. The reference returned outlives the lock safely
    // because std::map does not move its entries and none is erased.
    static std::mutex mutex;
    static std::map<std::string, std::string> loaded;
    std::lock_guard lock(mutex);
    auto it = loaded.find(name);
    if (it != loaded.end()) return it->second;
    const std::string path =
        std::string(source_dir()) + "/tests/support/fake_site_html/" + name + ".html";
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // A failed open leaves file in its failed state, so testing after the copy still catches a
    // missing template. An empty file sets the fail bit on text instead and counts as an empty
    // template. Nothing is stored on failure, so the next call tries the file again.
    if (!file) throw std::runtime_error("fake FMCSA site: cannot read " + path);
    return loaded.emplace(name, text.str()).first->second;
}

// Goes through the template once, copying the text between placeholders and putting in the values
// as they stand. Nothing is escaped here, so a caller must pass text through html() first.
// Inserted values are not scanned, so a value that itself holds {{ is left alone. A value whose
// name the template does not use is ignored.
std::string fill(const std::string& name, Values values) {
    const std::string& text = template_text(name);
    std::string out;
    size_t at = 0;
    while (true) {
        const size_t open = text.find("{{", at);
        if (open == std::string::npos) break;
        const size_t close = text.find("}}", open);
        // An opening {{ with no }} after it ends the search, and the rest of the template is
        // copied literally.
        if (close == std::string::npos) break;
        const std::string_view key = std::string_view(text).substr(open + 2, close - open - 2);
        auto value = std::find_if(values.begin(), values.end(),
                                  [&](const auto& pair) { return pair.first == key; });
        // A placeholder without a value is a mistake in the calling code, not in a request, so it
        // throws rather than leaving {{name}} in a page.
        if (value == values.end()) {
            throw std::logic_error("fake FMCSA site: no value for {{" + std::string(key) +
                                   "}} in " + name);
        }
        out.append(text, at, open - at);
        out += value->second;
        at = close + 2;
        // The neighbours are looked at in the template, not in the output. With "a\n{{rows}}\nb",
        // an empty value gives "a\nb" and the value "x\n" gives "a\nx\nb". A blank before the
        // placeholder, or a carriage return after it, means it is not alone and the line break
        // stays.
        const bool alone =
            (open == 0 || text[open - 1] == '\n') && at < text.size() && text[at] == '\n';
        if (alone) ++at;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// ---------------------------------------------------------------------------
// SAFER pages. Old markup: upper-case tags, layout tables, FONT.

std::string safer_page(const std::string& title, const std::string& head, const std::string& body) {
    // The title goes in as given, so callers escape it. sms_page does the opposite and escapes the
    // title itself.
    return fill("safer_page", {{"title", title}, {"head", head}, {"body", body}});
}

const char* kSaferMeta =
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\n";

std::string number_list(const std::vector<long>& numbers) {
    // An empty list gives empty text. query_page needs that when just one of its two lists has
    // numbers, because it fills both placeholders regardless.
    std::string out;
    for (long n : numbers) out += (out.empty() ? "" : ", ") + std::to_string(n);
    return out;
}

std::string snapshot_get_path(long mc) {
    // serve_snapshot reads query_type, query_param and query_string from this address and compares
    // the first two by exact text, so a change of spelling here would turn the answer into "record
    // not found".
    return "/query.asp?searchtype=ANY&query_type=queryCarrierSnapshot&query_param=MC_MX&"
           "query_string=" +
           std::to_string(mc);
}

std::string query_page(const std::vector<FakeCarrier>& carriers, bool mc_mx_radio) {
    // The page is served before anyone has typed a number, so the numbers whose submit must go
    // wrong are gathered from all carriers and written into it.
    std::vector<long> cancelled, lost;
    for (const FakeCarrier& c : carriers) {
        if (has(c, Failure::NoResultWindow)) cancelled.push_back(c.mc_number);
        if (has(c, Failure::OriginalWindowLost)) lost.push_back(c.mc_number);
    }
    std::string head = kSaferMeta;
    // The prerender part is added just for the lost numbers, so a site without them serves a page
    // with no trace of it.
    if (!lost.empty()) {
        std::string urls;
        // Joins the paths as double-quoted items with ", " between them; the first item gets no
        // comma because urls is still empty at that point.
        for (long mc : lost) urls += (urls.empty() ? "\"" : ", \"") + snapshot_get_path(mc) + "\"";
        head += fill("safer_query_prerender", {{"urls", urls}});
    }
    // Some numbers never open a result window: their submit is cancelled,
    // and for the "lost" ones this window moves on to the prerendered
    // snapshot once it has loaded (its page leaves a mark in local storage),
    // which gives the window a new handle.
    std::string submit_script;
    // One non-empty list is enough to need the script. Otherwise the text stays empty and the form
    // submits normally.
    if (!cancelled.empty() || !lost.empty()) {
        submit_script = fill("safer_query_submit",
                             {{"cancelled", number_list(cancelled)}, {"lost", number_list(lost)}});
    }
    const std::string body =
        fill("safer_query",
             {{"mc_mx_radio", mc_mx_radio ? fill("safer_query_mc_mx_radio", {}) : std::string()},
              {"submit_script", submit_script}});
    return safer_page("SAFER Web - Company Snapshot", head, body);
}

std::string record_not_found_page(const std::string& param, const std::string& value) {
    // Both param and value come straight from the request, so they are escaped before they are
    // echoed in the page.
    return safer_page(
        "SAFER Web - Company Snapshot RECORD NOT FOUND", "",
        fill("safer_record_not_found", {{"param", html(param)}, {"value", html(value)}}));
}

// One label cell and its value cell. Values are padded with blanks and end in
// &nbsp;, as on the real page.
std::string label(const std::string& text, const std::string& anchor) {
    // The text and the anchor go in unescaped, which suits the fixed strings that snapshot_page
    // passes.
    return "    <TH SCOPE=\"row\" CLASS=\"querylabelbkg\" ALIGN=RIGHT WIDTH=\"20%\"><A "
           "CLASS=\"querylabel\" HREF=\"saferhelp.aspx#" +
           anchor + "\">" + text + "</A></TH>\n";
}

// Takes markup, not plain text, because the address and the authority lines bring their own <BR>;
// callers escape the data inside it. A row is four cells wide: label, value, label, value. A value
// that stands alone beside its label therefore spans 3.
std::string value(const std::string& inner_html, int colspan = 1) {
    std::string span = colspan > 1 ? " COLSPAN=" + std::to_string(colspan) : "";
    return "    <TD CLASS=\"queryfield\" VALIGN=top" + span + ">  " + inner_html + "&nbsp;</TD>\n";
}

// Builds the page in three parts. Failures that act in the browser add a script to head, failures
// that hide data leave a row or section out, and the remaining carrier data is escaped into the
// rows. The caller supplies sms_url because the link leads to another server.
std::string snapshot_page(const FakeCarrier& c, const std::string& sms_url,
                          std::chrono::milliseconds close_delay) {
    const std::string dot = std::to_string(c.usdot_number);
    std::string head = kSaferMeta;
    if (has(c, Failure::ResultWindowCloses)) {
        head += "<SCRIPT>setTimeout(function () { window.close(); }, " +
                std::to_string(close_delay.count()) + ");</SCRIPT>\n";
    }
    // A script in the head runs while the page is still being parsed, so the alert opens before
    // the table exists. Its wording is repeated in expected_lines and has to be changed in both
    // places.
    if (has(c, Failure::SnapshotAlert)) {
        head += "<SCRIPT>alert(\"This carrier's snapshot is being updated.\");</SCRIPT>\n";
    }
    // The alert's text reads like a report that the browser has gone, yet the carrier is still
    // expected to be recorded. It checks that words from a page are not taken for a browser error.
    if (has(c, Failure::AlertNamingLostBrowser)) {
        head += "<SCRIPT>alert(\"chrome not reachable\");</SCRIPT>\n";
    }
    // The loop has no end and keeps a new array of a million numbers on each pass, so memory grows
    // until the renderer gives out. The 10 ms timer lets the script itself finish before that
    // begins.
    if (has(c, Failure::RendererCrash)) {
        head +=
            "<SCRIPT>setTimeout(function () { var kept = []; for (var i = 0;; i++) "
            "kept.push(new Array(1000000).fill(i)); }, 10);</SCRIPT>\n";
    }
    // The random number makes each address different. Those requests carry no query_type, so
    // serve_snapshot answers them with the "record not found" page, which has none of this script;
    // the new windows do not open more windows themselves.
    if (has(c, Failure::EndlessWindows)) {
        head +=
            "<SCRIPT>setInterval(function () { window.open('/query.asp?again=' + "
            "Math.random()); }, 50);</SCRIPT>\n";
    }
    // The frame is added on load because document.body does not exist yet while the head is being
    // parsed. The route /download.bin answers with an attachment header, which makes the browser
    // download it.
    if (has(c, Failure::Download)) {
        head +=
            "<SCRIPT>window.addEventListener('load', function () { var frame = "
            "document.createElement('iframe'); frame.src = '/download.bin'; "
            "document.body.appendChild(frame); });</SCRIPT>\n";
    }
    if (has(c, Failure::HungPage)) head += fill("safer_snapshot_hung", {});
    // The key includes the MC number, so the marks of several lost carriers stay apart. The
    // prerendering test keeps an ordinary load of the same page from leaving a mark.
    if (has(c, Failure::OriginalWindowLost)) {
        head += "<SCRIPT>if (document.prerendering) localStorage.setItem(\"prerendered:" +
                std::to_string(c.mc_number) + "\", \"1\");</SCRIPT>\n";
    }

    std::string rows;
    rows += "  <TR>\n" + label("Entity Type:", "EntityType") + value(html(c.entity_type), 3) +
            "  </TR>\n";
    // The whole row goes, and the Out of Service Date with it, since both share one table row.
    if (!has(c, Failure::NoUsdotStatus)) {
        // The status is written twice, once inside an HTML comment and once as visible text, so a
        // reader of the raw markup would meet it two times.
        rows += "  <TR>\n" + label("USDOT Status:", "USDOTStatus") +
                "    <TD CLASS=\"queryfield\" VALIGN=top WIDTH=\"30%\"><!--" +
                html(c.usdot_status) + "-->  " + html(c.usdot_status) + "&nbsp;</TD>\n" +
                label("Out of Service Date:", "OutOfServiceDate") + value("None") + "  </TR>\n";
    }
    rows +=
        "  <TR>\n" + label("Legal Name:", "LegalName") + value(html(c.legal_name), 3) + "  </TR>\n";
    rows += "  <TR>\n" + label("DBA Name:", "DBAName") + value(html(c.dba_name), 3) + "  </TR>\n";
    // The line break, the indent and the &nbsp; before the ZIP code are layout only. The same
    // markup serves as the mailing address below.
    const std::string address = html(c.street) + " <BR>\n      " + html(c.city) + ", " +
                                html(c.state) + " &nbsp;" + html(c.zip);
    rows += "  <TR>\n" + label("Physical Address:", "PhysicalAddress") + value(address, 3) +
            "  </TR>\n";
    rows += "  <TR>\n" + label("Phone:", "Phone") + value(html(c.telephone), 3) + "  </TR>\n";
    rows +=
        "  <TR>\n" + label("Mailing Address:", "MailingAddress") + value(address, 3) + "  </TR>\n";
    rows += "  <TR>\n" + label("USDOT Number:", "USDOTNumber") + value(dot) +
            label("State Carrier ID Number:", "StateCarrierID") + value("") + "  </TR>\n";
    // The number is unpadded here, as in MC-12345, while the docket further down uses padded_mc
    // and shows 0012345.
    rows += "  <TR>\n" + label("MC/MX/FF Number(s):", "MCNumber") +
            value("MC-" + std::to_string(c.mc_number)) + label("DUNS Number:", "DUNSNumber") +
            value(html(c.duns_number)) + "  </TR>\n";
    rows += "  <TR>\n" + label("Power Units:", "PowerUnits") + value(html(c.power_units)) +
            label("Drivers:", "Drivers") + value(html(c.drivers)) + "  </TR>\n";
    // The mileage shares this row and vanishes with the date. The expected record still has a
    // mileage, because the registration page gives it as well.
    if (!has(c, Failure::NoMcs150Date)) {
        rows += "  <TR>\n" + label("MCS-150 Form Date:", "MCS150FormDate") +
                value(html(c.mcs150_form_date)) + label("MCS-150 Mileage (Year):", "Mileage") +
                value(html(c.vehicle_miles_traveled) + " (" + html(c.vmt_year) + ")") + "  </TR>\n";
    }
    std::string authority;
    // The lines end up in one cell, parted by <BR>. Of these, expected_record keeps just the
    // first.
    for (const std::string& line : c.operating_authority) {
        authority += (authority.empty() ? "" : "<BR>\n      ") + html(line);
    }
    rows += "  <TR>\n" + label("Operating Authority Status:", "OperatingAuthorityStatus") +
            value(authority, 3) + "  </TR>\n";

    std::string other_information;
    // Two different gaps: NoOtherInformation drops the whole section, while NoSmsResultsLink keeps
    // the section and drops the link inside it. The expected message is the same for both.
    if (!has(c, Failure::NoOtherInformation)) {
        std::string sms_link;
        if (!has(c, Failure::NoSmsResultsLink)) {
            // The address is absolute because the link crosses from one server to the other. Its
            // ampersand is written &amp; as an attribute requires; serve_transfer reads DOT from
            // it and pays no heed to Form.
            sms_link = "    <LI><FONT FACE=\"Arial\" SIZE=2><A HREF=\"" + sms_url +
                       "/sms/safer_xfr.aspx?DOT=" + dot +
                       "&amp;Form=SAFER\">SMS Results</A></FONT></LI>\n";
        }
        other_information = fill("safer_snapshot_other_information", {{"sms_link", sms_link}});
    }
    // The help legend names the same statuses, without the colon.
    const std::string body = fill("safer_snapshot", {{"legal_name", html(c.legal_name)},
                                                     {"dot", dot},
                                                     {"docket", padded_mc(c.mc_number)},
                                                     {"rows", rows},
                                                     {"other_information", other_information}});
    return safer_page("SAFER Web - Company Snapshot " + html(c.legal_name), head, body);
}

// ---------------------------------------------------------------------------
// SMS pages. Newer markup: lower case, lists, a little CSS.

std::string sms_page(const std::string& title, const std::string& head, const std::string& body) {
    // Escapes the title, so callers pass the legal name raw. Escaping it beforehand would show
    // &amp; in the title of a carrier with an ampersand in its name.
    return fill("sms_page", {{"title", html(title)}, {"head", head}, {"body", body}});
}

std::string simple_search_page() {
    return sms_page("Safety Measurement System - Simple Search", "", fill("sms_simple_search", {}));
}

std::string overview_page(const FakeCarrier& c, std::chrono::milliseconds delay) {
    std::string head, links, before, after;
    // The late link is left out of the markup and its template is given the delay in milliseconds.
    // Both this case and NoRegistrationLink are expected to end in a timeout message, so the delay
    // has to outlast the wait of the program under test.
    if (has(c, Failure::LateRegistrationLink)) {
        head = fill("sms_overview_late_link", {{"delay", std::to_string(delay.count())}});
    } else if (!has(c, Failure::NoRegistrationLink)) {
        links = fill("sms_overview_registration_link", {});
    }
    if (has(c, Failure::RegistrationLinkNeedsScroll)) {
        // A survey panel over the lower part of the window and the link far
        // below the fold: scrolled to the bottom edge of the window the link
        // sits under the panel; scrolled to the top it is free.
        before = fill("sms_overview_survey", {});
        after = fill("sms_overview_below_fold", {});
    }
    // This assigns over before, which is harmless: the failure that fills it above cannot hold for
    // the same carrier.
    if (has(c, Failure::RegistrationLinkCovered)) before = fill("sms_overview_maintenance", {});
    if (has(c, Failure::DialogStorm)) head += fill("sms_overview_dialog_storm", {});
    const std::string body = fill("sms_overview", {{"before", before},
                                                   {"legal_name", html(c.legal_name)},
                                                   {"dot", std::to_string(c.usdot_number)},
                                                   {"links", links},
                                                   {"after", after}});
    return sms_page("SMS - " + c.legal_name + " - Carrier Overview", head, body);
}

// The registration page's address, in the carrier's markup.
std::string address_markup(const FakeCarrier& c) {
    // As the real pages encode a text: every blank a &nbsp;, ' as &#39;.
    auto encoded = [](const std::string& text) {
        // html() runs first and the replacements follow on its result; the other way round, the
        // ampersands of &nbsp; and &#39; would be escaped again. "98 MILLER'S POND LN" becomes
        // 98&nbsp;MILLER&#39;S&nbsp;POND&nbsp;LN.
        std::string out;
        for (char ch : html(text)) {
            if (ch == ' ')
                out += "&nbsp;";
            else if (ch == '\'')
                out += "&#39;";
            else
                out += ch;
        }
        return out;
    };
    // The three forms differ in blanks, breaks and extra tags but must read as the same address,
    // because address_as_read gives one expected text without looking at the markup.
    switch (c.address_markup) {
        // Ordinary blanks and line breaks surround the text, and two blanks part the state from
        // the ZIP code, so a reader has to collapse white space.
        case AddressMarkup::Spaced:
            return "\n                  " + html(c.street) + "<br>\n                  " +
                   html(c.city) + ", " + html(c.state) + "  " + html(c.zip) + "\n                ";
        // Mixes plain blanks with &nbsp; and ends in one, so trimming ordinary blanks alone does
        // not give the expected address.
        case AddressMarkup::RealPage:
            return encoded(c.street) + "<br>" + encoded(c.city) + ",&nbsp;" + encoded(c.state) +
                   " &nbsp; " + encoded(c.zip) + "&nbsp;";
        // Adds a span, comments in the middle of the text and three line breaks in place of one.
        // The words of the comments must not end up in the address.
        case AddressMarkup::Decorated:
            return "<span class=\"street\">" + encoded(c.street) +
                   "</span><!-- suite -->\n<br>\n<br><br>" + html(c.city) + ",&nbsp;" +
                   html(c.state) + "<!-- ZIP code follows -->&nbsp;" + html(c.zip);
    }
    // Reached only if the value is none of the three above; the address then comes out empty.
    return {};
}

std::string registration_item(const std::string& label_text, const std::string& inner_html) {
    // Both arguments go in as markup, so data has to be escaped by the caller, and address_markup
    // can bring its own tags.
    return "          <li><label>" + label_text + "</label><span class=\"dat\">" + inner_html +
           "</span></li>\n";
}

std::string registration_page(const FakeCarrier& c) {
    std::string col1 = "        <ul class=\"col1\">\n";
    // A missing item is left out together with its label, which is not the same as a blank value:
    // the Fax item further down keeps its label and has no value.
    if (!has(c, Failure::NoLegalName)) col1 += registration_item("Legal Name:", html(c.legal_name));
    col1 += registration_item("DBA Name:", html(c.dba_name));
    if (!has(c, Failure::NoUsDotNumber)) {
        col1 += registration_item("U.S. DOT#:", std::to_string(c.usdot_number));
    }
    if (!has(c, Failure::NoAddress)) col1 += registration_item("Address:", address_markup(c));
    if (!has(c, Failure::NoTelephone)) col1 += registration_item("Telephone:", html(c.telephone));
    col1 += registration_item("Fax:", "");
    if (!has(c, Failure::NoEmail)) col1 += registration_item("Email:", html(c.email));
    col1 += "        </ul>\n";

    std::string col2 = "        <ul class=\"col2\">\n";
    col2 += registration_item("Vehicle Miles Traveled:", html(c.vehicle_miles_traveled));
    col2 += registration_item("VMT Year:", html(c.vmt_year));
    col2 += registration_item("Power Units:", html(c.power_units));
    // A carrier without a DUNS number shows "--" in make_carriers; this failure removes the item
    // itself.
    if (!has(c, Failure::NoDunsNumber)) {
        col2 += registration_item("DUNS Number:", html(c.duns_number));
    }
    col2 += registration_item("Drivers:", html(c.drivers));
    col2 += registration_item("Carrier Operation:", html(c.carrier_operation));
    col2 += registration_item("Passenger:", html(c.passenger));
    col2 += registration_item("HM:", html(c.hazmat));
    col2 += registration_item("HHG:", html(c.household_goods));
    col2 += registration_item("New Entrant:", html(c.new_entrant));
    col2 += "        </ul>\n";

    std::vector<std::string> operation;
    // Leaving the vector empty makes classification_list show all the classes as unchecked.
    if (!has(c, Failure::NoOperationChecked)) operation.push_back(c.operation_classification);

    std::string rows;
    // vehicle_phrases calls the same function, so the row spoilt on the page is the row missing
    // from the expected text.
    const size_t spoilt = spoilt_vehicle_row(c);
    for (size_t i = 0; i < c.vehicles.size(); ++i) {
        const VehicleCounts& v = c.vehicles[i];
        // A zero shows as "0" in some rows and as an empty cell in others.
        auto cell = [&](long count) {
            // Rows with an odd index leave a zero blank and the others print it. Counts above 999
            // get commas here, as in 1,422, whereas the expected text has plain digits, so a
            // reader must cope with both.
            return count == 0 && i % 2 == 1 ? std::string() : with_commas(count);
        };
        std::string term = cell(v.term_leased);
        // Only the term-leased cell changes. The owned count beside it stays valid, yet the
        // expectation drops the entire row.
        if (has(c, Failure::BadVehicleCount) && i == spoilt) term = "N/A";
        rows += "            <tr>\n              <th class=\"vehType\" scope=\"row\">" +
                html(v.type) + "</th>\n              <td>" + cell(v.owned) + "</td>\n" +
                "              <td>" + term + "</td>\n              <td>" + cell(v.trip_leased) +
                "</td>\n            </tr>\n";
    }
    // Two cells where the other rows have three. The row comes last, after the good rows have been
    // written.
    if (has(c, Failure::VehicleRowMissingCell)) {
        rows +=
            "            <tr><th class=\"vehType\" scope=\"row\">Motorcoach</th><td>1</td>"
            "<td>0</td></tr>\n";
    }
    // The header cell lacks the vehType class that the other rows have, so a lookup by that class
    // finds nothing in this row.
    if (has(c, Failure::VehicleRowWithoutType)) {
        rows +=
            "            <tr class=\"total\"><th scope=\"row\">Total</th><td>0</td><td>0</td>"
            "<td>0</td></tr>\n";
    }

    const std::string body =
        fill("sms_registration",
             {{"col1", col1},
              {"col2", col2},
              {"operation", classification_list("opClass", kOperationClasses, operation,
                                                !has(c, Failure::OperationCheckWithoutMark))},
              {"cargo", classification_list("cargo", kCargoClasses, c.cargo, true)},
              {"vehicle_rows", rows}});
    std::string head;
    if (has(c, Failure::ExtraWindow)) head = fill("sms_registration_survey", {});
    return sms_page("SMS - " + c.legal_name + " - Carrier Registration Details", head, body);
}

}  // namespace

// ---------------------------------------------------------------------------
// The site.

FakeFmcsaSite::FakeFmcsaSite(std::vector<FakeCarrier> carriers, FakeSiteOptions options)
    : carriers_(std::move(carriers)), options_(options) {
    // The delay applies to the two servers that give web pages. The open-data server is not given
    // one here.
    safer_.delay_answers(options.answer_delay);
    sms_.delay_answers(options.answer_delay);
    for (size_t i = 0; i < carriers_.size(); ++i) {
        // The maps hold positions in carriers_, and emplace refuses a number that is already
        // there. A repeated MC or USDOT number would make lookups ambiguous, so construction stops
        // with an exception.
        if (!by_mc_.emplace(carriers_[i].mc_number, i).second ||
            !by_dot_.emplace(carriers_[i].usdot_number, i).second) {
            throw std::invalid_argument("fake FMCSA site: MC " +
                                        std::to_string(carriers_[i].mc_number) + " or USDOT " +
                                        std::to_string(carriers_[i].usdot_number) + " twice");
        }
    }
    // Turns a member function into a handler that calls it on this object. The handlers keep the
    // this pointer, so the site must stay at the same address for as long as its servers can be
    // asked.
    auto bind = [this](void (FakeFmcsaSite::*serve)(const httplib::Request&, httplib::Response&)) {
        return [this, serve](const httplib::Request& request, httplib::Response& response) {
            (this->*serve)(request, response);
        };
    };
    safer_.on("GET", "/CompanySnapshot.aspx", bind(&FakeFmcsaSite::serve_query_page));
    safer_.on("POST", "/query.asp", bind(&FakeFmcsaSite::serve_snapshot));
    safer_.on("GET", "/query.asp", bind(&FakeFmcsaSite::serve_snapshot));

    // The attachment header is what makes a browser save the 4096 bytes instead of showing them.
    safer_.on("GET", "/download.bin", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"carriers.bin\"");
        res.set_content(std::string(4096, 'x'), "application/octet-stream");
    });

    sms_.on("GET", "/sms/safer_xfr.aspx", bind(&FakeFmcsaSite::serve_transfer));
    sms_.on("GET", "/SMS/Search/Index.aspx", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(simple_search_page(), kHtml);
    });
    sms_.on("GET", "/SMS/Survey.aspx", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(sms_page("SMS - Survey", "", fill("sms_survey", {})), kHtml);
    });
    // These handlers hold references to elements of carriers_, so the vector must not be resized
    // or reordered once the routes exist. A USDOT number that no carrier has gets no route here.
    for (const FakeCarrier& carrier : carriers_) {
        const std::string folder = "/SMS/Carrier/" + std::to_string(carrier.usdot_number) + "/";
        sms_.on("GET", folder + "Overview.aspx",
                [this, &carrier](const httplib::Request&, httplib::Response& response) {
                    serve_overview(carrier, response);
                });
        sms_.on("GET", folder + "CarrierRegistration.aspx",
                [this, &carrier](const httplib::Request&, httplib::Response& response) {
                    serve_registration(carrier, response);
                });
    }

    open_data_.on("GET", "/resource/az4n-8mr2.json", bind(&FakeFmcsaSite::serve_open_data));
}

// Gives a null pointer for an unknown number. Otherwise the pointer leads into carriers_ and stays
// good as long as that vector is left unchanged.
const FakeCarrier* FakeFmcsaSite::by_mc(long mc) const {
    auto it = by_mc_.find(mc);
    return it == by_mc_.end() ? nullptr : &carriers_[it->second];
}

const FakeCarrier* FakeFmcsaSite::by_dot(long dot) const {
    auto it = by_dot_.find(dot);
    return it == by_dot_.end() ? nullptr : &carriers_[it->second];
}

void FakeFmcsaSite::serve_query_page(const httplib::Request&, httplib::Response& response) {
    response.set_content(query_page(carriers_, options_.mc_mx_radio), kHtml);
}

void FakeFmcsaSite::fail_snapshots(Outage how, int count) {
    // The kind is stored before the count because a handler reads the kind after it has taken one
    // from the count. In the other order a request could fail in the previous way. A second call
    // replaces what is left of the count and does not add to it.
    outage_ = how;
    outage_left_ = count;
}

// Settles an outage first, then looks the carrier up, then applies the delays, and builds the page
// last. An outage counts any request for /query.asp, whatever it asks for, because the form fields
// have not been read at that point.
void FakeFmcsaSite::serve_snapshot(const httplib::Request& request, httplib::Response& response) {
    for (int left = outage_left_.load(); left > 0;) {
        // When another thread was quicker, the exchange fails and puts the current count into
        // left, so the loop tests a fresh value. With a count of 2 and three requests at once, two
        // fail and the third finds 0 and is served normally.
        if (!outage_left_.compare_exchange_weak(left, left - 1)) continue;
        ++failed_snapshots_;
        if (outage_ == Outage::Refused) {
            // Sends the browser on to a port where nothing listens, so that it meets a refused
            // connection and not an error page.
            response.set_redirect("http://127.0.0.1:" + std::to_string(closed_port()) +
                                  "/query.asp");
        } else {
            response.status = 503;
            response.set_content(
                "<html><head><title>503 Service Unavailable</title></head><body>"
                "<h1>Service Unavailable</h1><p>The server is temporarily unable to service "
                "your request.</p></body></html>",
                kHtml);
        }
        return;
    }
    const std::string param = field(request, "query_param");
    const std::string text = field(request, "query_string");
    const FakeCarrier* carrier = nullptr;
    // Any other query_type, a query_string that is not a whole number, or a query_param other than
    // these two leaves carrier null and leads to the "record not found" page.
    if (field(request, "query_type") == "queryCarrierSnapshot") {
        if (auto number = whole_number(text)) {
            if (param == "MC_MX") carrier = by_mc(*number);
            if (param == "USDOT") carrier = by_dot(*number);
        }
    }
    if (!carrier || has(*carrier, Failure::RecordNotFound)) {
        response.set_content(record_not_found_page(param, text), kHtml);
        return;
    }
    // A true result from wait_for_stop ends the handler without a page, so a long delay does not
    // hold up the end of a test. Otherwise the ordinary snapshot is sent, just late.
    if (has(*carrier, Failure::SlowSnapshot) && safer_.wait_for_stop(options_.delay)) return;
    // The two alert pages are held back for half a second, so the alert cannot open sooner than
    // that after the request.
    if ((has(*carrier, Failure::SnapshotAlert) || has(*carrier, Failure::AlertNamingLostBrowser)) &&
        safer_.wait_for_stop(std::chrono::milliseconds(500))) {
        return;
    }
    response.set_content(snapshot_page(*carrier, sms_.base_url(), options_.close_delay), kHtml);
}

void FakeFmcsaSite::serve_transfer(const httplib::Request& request, httplib::Response& response) {
    const FakeCarrier* carrier = nullptr;
    // A missing DOT parameter reads as empty text, which whole_number rejects, so it ends at the
    // search page like an unknown number.
    if (auto dot = whole_number(request.get_param_value("DOT"))) carrier = by_dot(*dot);
    if (!carrier || has(*carrier, Failure::SmsSimpleSearch)) {
        response.set_redirect("/SMS/Search/Index.aspx");
    } else if (has(*carrier, Failure::SmsRedirectLoop)) {
        // Redirects to the very address that was asked for, query included, so the browser goes
        // round until it gives up with the error that expected_lines names.
        response.set_redirect(request.target);
    } else if (has(*carrier, Failure::SmsConnectionReset)) {
        // Here the browser is led to the resetter's port, and expected_lines counts on
        // ERR_CONNECTION_RESET from it.
        response.set_redirect("http://127.0.0.1:" + std::to_string(resetter_.port()) +
                              request.target);
    } else {
        response.set_redirect("/SMS/Carrier/" + std::to_string(carrier->usdot_number) +
                              "/Overview.aspx");
    }
}

void FakeFmcsaSite::serve_overview(const FakeCarrier& carrier, httplib::Response& response) {
    // Checked here as well as in serve_transfer, so that opening the overview address directly
    // also ends at the search page.
    if (has(carrier, Failure::SmsSimpleSearch)) {
        response.set_redirect("/SMS/Search/Index.aspx");
        return;
    }
    response.set_content(overview_page(carrier, options_.delay), kHtml);
}

void FakeFmcsaSite::serve_registration(const FakeCarrier& carrier, httplib::Response& response) {
    // Works like the slow snapshot: the normal page comes after the delay, unless the server is
    // stopping.
    if (has(carrier, Failure::SlowRegistration) && sms_.wait_for_stop(options_.delay)) return;
    response.set_content(registration_page(carrier), kHtml);
}

void FakeFmcsaSite::serve_open_data(const httplib::Request& request, httplib::Response& response) {
    const FakeCarrier* carrier = nullptr;
    if (auto dot = whole_number(request.get_param_value("dot_number"))) carrier = by_dot(*dot);
    // The status code is not touched and the 503 stands only in the text, so the client meets HTML
    // where it expects JSON. The expected outcome is a warning and a record without officer names.
    if (carrier && has(*carrier, Failure::OfficerLookupFails)) {
        response.set_content(
            "<html><body><h1>503 Service Temporarily Unavailable</h1></body></html>", "text/html");
        return;
    }
    // The answer is an array in both cases: empty for an unknown number, one record for a known
    // one.
    nlohmann::json records = nlohmann::json::array();
    if (carrier) {
        // The JSON library turns a list of pairs that begin with text into an object. The numbers
        // are given as text, not as JSON numbers.
        nlohmann::json record = {
            {"dot_number", std::to_string(carrier->usdot_number)},
            {"legal_name", carrier->open_data_legal_name.value_or(carrier->legal_name)},
            {"dba_name", carrier->dba_name},
            {"phy_street", carrier->street},
            {"phy_city", carrier->city},
            {"phy_state", carrier->state},
            {"phy_zip", carrier->zip},
            {"telephone", carrier->telephone},
            {"email_address", carrier->email},
        };
        // Without an officer the key is absent altogether, not null or empty.
        if (carrier->officer) record["company_officer_1"] = *carrier->officer;
        records.push_back(record);
    }
    response.set_content(records.dump(), "application/json");
}

// ---------------------------------------------------------------------------
// Expectations.

namespace {

// The officer names that the open-data record gives for the carrier.
std::pair<std::string, std::string> officer_names(const FakeCarrier& c) {
    // The first name is empty whenever the full name is: a failed lookup, no officer, differing
    // legal names and a blank officer all give two empty texts.
    if (has(c, Failure::OfficerLookupFails) || !c.officer) return {};
    const std::string page_name = to_upper(trim(c.legal_name));
    const std::string data_name = to_upper(trim(c.open_data_legal_name.value_or(c.legal_name)));
    const std::string officer = trim(*c.officer);
    // The record counts as the same carrier only if both legal names agree once case and outer
    // blanks are set aside. A single extra comma at the end is enough to lose the officer.
    if (page_name != data_name || officer.empty()) return {};
    // For "  LINDA K JOHNSON " the trim above matters, since a leading blank would leave the first
    // name empty; the cut at the first blank gives LINDA. "PATEL" has no blank, so substr takes it
    // whole and both names are the same.
    const size_t blank = officer.find(' ');
    return {title_case(officer), title_case(officer.substr(0, blank))};
}

std::string vehicle_phrases(const FakeCarrier& c) {
    std::string out;
    const size_t spoilt = spoilt_vehicle_row(c);
    for (size_t i = 0; i < c.vehicles.size(); ++i) {
        // The whole row is dropped, with its good counts too, to match a reader that discards a
        // row as soon as one cell is not a number.
        if (has(c, Failure::BadVehicleCount) && i == spoilt) continue;
        const VehicleCounts& v = c.vehicles[i];
        const std::pair<const char*, long> counts[] = {
            {"Owned", v.owned}, {"Term Leased", v.term_leased}, {"Trip Leased", v.trip_leased}};
        for (const auto& [kind, count] : counts) {
            if (count <= 0) continue;
            // The type is repeated for each count above zero. The third carrier of make_carriers
            // begins with "Straight Trucks: Owned - 2, Truck Tractors: Owned - 15, Truck Tractors:
            // Term Leased - 3".
            out += (out.empty() ? "" : ", ") + v.type + ": " + kind + " - " + std::to_string(count);
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    // Items may contain commas themselves, as "Metal: sheets, coils, rolls" does, so the result
    // cannot be split back into its items.
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// The address as a person reads it, on one line: whatever the markup, the
// street, the city, the state and the ZIP code with single blanks between.
std::string address_as_read(const FakeCarrier& c) {
    return collapse_white_space(c.street + " " + c.city + ", " + c.state + " " + c.zip);
}

// Only Record leads to an expected record. Unknown holds the three failures that depend on timing,
// for which expected_lines gives no lines either; Skip holds the rest.
enum class Road { Record, Skip, Unknown };

Road road_of(Failure failure) {
    switch (failure) {
        case Failure::None:
        case Failure::NoMcs150Date:
        case Failure::RegistrationLinkNeedsScroll:
        case Failure::NoAddress:
        case Failure::BadVehicleCount:
        case Failure::OfficerLookupFails:
        case Failure::ExtraWindow:
        case Failure::SnapshotAlert:
        case Failure::AlertNamingLostBrowser:
        case Failure::EndlessWindows:
        case Failure::Download:
            return Road::Record;
        case Failure::ResultWindowCloses:
        case Failure::SlowSnapshot:
        case Failure::SlowRegistration:
            return Road::Unknown;
        // A newly added failure lands here without notice, so one that still yields a record has
        // to be listed above.
        default:
            return Road::Skip;
    }
}

}  // namespace

std::optional<ExpectedRecord> expected_record(const FakeCarrier& c) {
    if (road_of(c.failure) != Road::Record) return std::nullopt;
    const auto [full_name, first_name] = officer_names(c);
    // This failure sets both Address and State to "N/A", since the state is worked out from the
    // address text and not taken from c.state.
    const bool no_address = has(c, Failure::NoAddress);
    const std::string address = no_address ? "N/A" : address_as_read(c);
    const std::optional<std::string> state =
        no_address ? std::optional<std::string>("N/A") : state_code_from_address(address);
    // The empty test must come first, because front() on an empty vector is undefined. A carrier
    // with several authorities is expected to show just the first.
    const std::string authority =
        c.operating_authority.empty() ? "" : trim(c.operating_authority.front());
    // The values are what the program should end up with, not the raw page text: MC 12345 appears
    // as "MC 0012345", and the legal name goes through the same normalising function that
    // site/carrier_text.hpp offers.
    return ExpectedRecord{
        {"MC Number", "MC " + padded_mc(c.mc_number)},
        {"USDOT Status", trim(c.usdot_status)},
        {"MCS-150 Form Date", has(c, Failure::NoMcs150Date) ? "N/A" : trim(c.mcs150_form_date)},
        {"State", state},
        {"Operating Authority Status", authority},
        {"Entity Type", trim(c.entity_type)},
        {"Legal Name", normalize_legal_name(c.legal_name)},
        {"Carrier Full Name", full_name},
        {"Carrier Name", first_name},
        {"Telephone", c.telephone},
        {"Email", c.email},
        {"Address", address},
        {"U.S DOT", std::to_string(c.usdot_number)},
        {"Vehicle Miles Traveled", c.vehicle_miles_traveled},
        {"VMT Year", c.vmt_year},
        {"Power Units", c.power_units},
        {"DUNS Number", c.duns_number},
        {"Drivers", c.drivers},
        {"Carrier Operation", c.carrier_operation},
        {"Passenger", c.passenger},
        {"HM", c.hazmat},
        {"HHG", c.household_goods},
        {"New Entrant", c.new_entrant},
        {"Operation Classification", c.operation_classification},
        {"Cargo Classifications", joined(c.cargo)},
        {"Cargo Info", vehicle_phrases(c)},
    };
}

// Lists the lines in the order they should appear. A trailing {e} stands for text that cannot be
// foretold and is understood by line_matches. The MC number is unpadded here, unlike in the
// record.
std::vector<std::string> expected_lines(const FakeCarrier& c) {
    const std::string mc = std::to_string(c.mc_number);
    const std::string extracted = "Data Extracted for MC Number " + mc;
    switch (c.failure) {
        case Failure::None:
        case Failure::NoMcs150Date:
        case Failure::RegistrationLinkNeedsScroll:
        case Failure::NoAddress:
        case Failure::ExtraWindow:
        case Failure::EndlessWindows:
        case Failure::Download:
            return {extracted};
        case Failure::SnapshotAlert:
            return {
                "The page showed an alert (\"This carrier's snapshot is being updated.\"); "
                "it was dismissed.",
                extracted};
        case Failure::AlertNamingLostBrowser:
            return {"The page showed an alert (\"chrome not reachable\"); it was dismissed.",
                    extracted};
        case Failure::RendererCrash:
            return {"MC Number " + mc + " failed: the browser was lost on it {e}"};
        case Failure::BadVehicleCount:
            if (c.vehicles.empty()) return {extracted};  // no row to spoil
            // One warning, because one cell is spoilt; the number is still extracted afterwards.
            return {"Invalid integer value found in table. Skipping.", extracted};
        case Failure::OfficerLookupFails:
            return {"API Warning for DOT " + std::to_string(c.usdot_number) + ": {e}", extracted};
        case Failure::ResultWindowCloses:
        case Failure::SlowSnapshot:
        case Failure::SlowRegistration:
            // The same three failures that road_of calls Unknown. The empty list carries no claim
            // about what is printed.
            return {};
        case Failure::HungPage:
            return {"MC Number " + mc + ": the page stopped answering; skipped."};
        // Tried four times (the engine's default: three tries more, as for a
        // lost browser).
        case Failure::SmsRedirectLoop:
            return {"MC Number " + mc +
                    " failed: the carrier's SMS pages did not load 4 times in a row "
                    "(ERR_TOO_MANY_REDIRECTS). Going on with the next number."};
        case Failure::SmsConnectionReset:
            return {"MC Number " + mc +
                    " failed: the carrier's SMS pages did not load 4 times in a row "
                    "(ERR_CONNECTION_RESET). Going on with the next number."};
        case Failure::DialogStorm:
            return {"MC Number " + mc + ": the page kept showing dialogs; skipped."};
        case Failure::NoResultWindow:
        case Failure::OriginalWindowLost:
            return {"Fatal error on " + mc + ": {e}"};
        case Failure::RecordNotFound:
        case Failure::NoUsdotStatus:
        case Failure::NoOtherInformation:
        case Failure::NoSmsResultsLink:
        case Failure::SmsSimpleSearch:
            return {"MC Number " + mc + ": Required elements not found. Skipping."};
        case Failure::NoRegistrationLink:
        case Failure::LateRegistrationLink:
            return {"MC Number " + mc + ": Timed out waiting for Registration link. Skipping."};
        case Failure::RegistrationLinkCovered:
            return {"MC Number " + mc +
                    " Skipped. Cannot click Carrier Registration Details link."};
        case Failure::NoLegalName:
            return {"MC Number " + mc + ": Timed out waiting for Legal Name. Skipping."};
        case Failure::NoTelephone:
        case Failure::NoEmail:
        case Failure::NoUsDotNumber:
        case Failure::NoDunsNumber:
        case Failure::VehicleRowWithoutType:
        case Failure::VehicleRowMissingCell:
        case Failure::NoOperationChecked:
        case Failure::OperationCheckWithoutMark:
            // These lines do not name the number, so ends_number does not recognise them.
            return {"Error during data extraction: {e}"};
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a failure that was added without its lines.
    return {};
}

// Tells whether a line is the last word on a number. The text after the number is part of each
// comparison, so a line about 123 does not pass for one about 12.
bool ends_number(const std::string& line, std::uint64_t mc) {
    const std::string n = std::to_string(mc);
    if (line == "Data Extracted for MC Number " + n) return true;
    if (line.starts_with("Fatal error on " + n + ": ")) return true;
    if (line.starts_with("MC Number " + n + " Skipped.")) return true;
    if (line.starts_with("MC Number " + n + " failed: ")) return true;
    // Most lines of this form close the number, such as "MC Number 12: the page stopped answering;
    // skipped." The three exceptions are notices after which work on the number goes on.
    return line.starts_with("MC Number " + n + ": ") &&
           line.find("The site did not answer") == std::string::npos &&
           !line.ends_with("; trying again.") &&
           line.find("longer than a cell holds") == std::string::npos;
}

bool line_matches(const std::string& expected, const std::string& actual) {
    const std::string any = "{e}";
    // {e} has this meaning only at the very end of the expected line; anywhere else it is compared
    // literally. The size test keeps the subtraction from wrapping on a short line.
    if (expected.size() >= any.size() &&
        expected.compare(expected.size() - any.size(), any.size(), any) == 0) {
        const std::string prefix = expected.substr(0, expected.size() - any.size());
        // Something must follow the prefix: "Fatal error on 12: x" matches "Fatal error on 12:
        // {e}", but the bare prefix does not.
        return actual.size() > prefix.size() && actual.compare(0, prefix.size(), prefix) == 0;
    }
    return expected == actual;
}

// ---------------------------------------------------------------------------
// Ordinary carriers.

std::vector<FakeCarrier> make_carriers(long first_mc, int n) {
    // Builds each carrier from its index and MC number alone, with nothing random, so the same
    // arguments give the same carriers. The tables below have different lengths and are read with
    // the remainder of the index, which makes their entries meet in changing combinations.
    struct Place {
        const char* street;
        const char* city;
        const char* state;
        const char* zip;
        const char* area_code;
    };
    // ZIP codes are text so that 04401 keeps its zero. Some streets contain an ampersand or an
    // apostrophe, which exercises the escaping in the pages.
    static const Place places[] = {
        {"1200 INDUSTRIAL BLVD", "DALLAS", "TX", "75207", "214"},
        {"455 W LAKE ST STE 210", "CHICAGO", "IL", "60606-1817", "312"},
        {"8901 NW 25TH ST", "DORAL", "FL", "33172", "305"},
        {"77 RAIL YARD RD", "SPOKANE", "WA", "99202", "509"},
        {"3300 E PECOS RD", "PHOENIX", "AZ", "85040", "602"},
        {"15 CORNER OF 5TH & MAIN", "LEXINGTON", "KY", "40507", "859"},
        {"6200 TERMINAL DR", "MEMPHIS", "TN", "38118", "901"},
        {"AV CONSTITUCION 405 PTE", "MONTERREY", "NL", "64000", "818"},
        {"2100 GRAIN ELEVATOR RD", "SIOUX FALLS", "SD", "57104", "605"},
        {"410 HARBOR WAY", "OAKLAND", "CA", "94607", "510"},
        {"98 MILLER'S POND LN", "BANGOR", "ME", "04401", "207"},
        {"1 DISTRIBUTION PKWY", "COLUMBUS", "OH", "43217-5502", "614"},
        {"5521 PEACHTREE INDUSTRIAL BLVD", "NORCROSS", "GA", "30092", "770"},
    };
    static const char* stems[] = {
        "LONE STAR",   "GREAT LAKES", "SUNSHINE STATE", "IRON HORSE",   "RED ROCK",
        "BLUEGRASS",   "RIVER CITY",  "SIERRA MADRE",   "PRAIRIE WIND", "BAY AREA",
        "NORTH WOODS", "BUCKEYE",     "PEACH STATE",    "BLUE RIDGE",   "SILVER STATE",
        "MIDWEST",     "GRANITE",     "PACIFIC COAST",  "DESERT SUN",   "EVERGREEN",
    };
    static const char* forms[] = {
        "TRUCKING LLC",        "TRANSPORT INC", "FREIGHT LINES LLC", "LOGISTICS INC",
        "& SONS TRUCKING INC", "EXPRESS LLC",   "CARRIERS CORP",     "HAULING CO",
    };
    // Includes a single name, outer blanks, an apostrophe and a hyphen, the cases that
    // officer_names has to handle.
    static const char* officers[] = {
        "JOHN A SMITH", "MARIA GONZALEZ", "ROBERT O'BRIEN",     "MARY-ANN LEE",
        "DAVID NGUYEN", "PATEL",          "  LINDA K JOHNSON ", "JOSE LUIS MARTINEZ",
    };
    // A null second entry means one authority line; the loop that copies them leaves it out.
    static const char* authorities[][2] = {
        {"AUTHORIZED FOR Property", nullptr},
        {"AUTHORIZED FOR Property", "AUTHORIZED FOR Broker Property"},
        {"AUTHORIZED FOR HHG", "AUTHORIZED FOR Property"},
        {"NOT AUTHORIZED", nullptr},
    };
    static const char* operations[] = {"Auth. For Hire",    "Auth. For Hire", "Exempt For Hire",
                                       "Private(Property)", "Auth. For Hire", "U.S. Mail"};
    // The entries must be spelt as in kCargoClasses. Their order may differ from the standard
    // list, as with Intermodal Cont. before General Freight, because page and expectation both
    // keep the order given here.
    static const std::vector<std::string> cargo_sets[] = {
        {"General Freight"},
        {"General Freight", "Building Materials", "Machinery, Large Objects"},
        {"Household Goods"},
        {"Fresh Produce", "Refrigerated Food", "Beverages"},
        {},
        {"Metal: sheets, coils, rolls", "Logs, Poles, Beams, Lumber"},
        {"Motor Vehicles", "Drive/Tow away"},
        {"Intermodal Cont.", "General Freight", "Paper Products", "Chemicals"},
        {"Grain, Feed, Hay", "Livestock"},
    };
    static const char* vehicle_types[] = {"Straight Trucks", "Truck Tractors", "Trailers",
                                          "Hazmat Cargo Tank Trailers", "Hazmat Cargo Tank Trucks"};

    std::vector<FakeCarrier> carriers;
    // A negative n would turn into a huge size and make reserve throw; with this test it gives an
    // empty list.
    carriers.reserve(n > 0 ? n : 0);
    for (int i = 0; i < n; ++i) {
        const long mc = first_mc + i;
        const size_t k = static_cast<size_t>(i);
        const Place& place = places[k % std::size(places)];
        FakeCarrier c;
        c.mc_number = mc;
        // Different MC numbers give different USDOT numbers, so these carriers pass the
        // constructor's check for repeats. MC 100 gets 3000700.
        c.usdot_number = 3000000 + 7 * mc;
        // Index 6 gives "JAMES RIVER CITY DBA BAY AREA HAULING", a legal name with a second name
        // inside it.
        if (k % 10 == 6) {
            // A sole proprietor trading under another name.
            c.legal_name = std::string("JAMES ") + stems[k % std::size(stems)] + " DBA " +
                           stems[(k + 3) % std::size(stems)] + " HAULING";
        } else {
            // Halving the index puts off repeated names. The 20 stems and 8 forms would pair up
            // again after 40 carriers if both used k; with k / 2 it takes 80.
            c.legal_name =
                std::string(stems[k % std::size(stems)]) + " " + forms[(k / 2) % std::size(forms)];
        }
        c.dba_name = k % 4 == 1 ? std::string(stems[(k + 7) % std::size(stems)]) + " EXPRESS" : "";
        c.usdot_status = k % 9 == 4 ? "INACTIVE" : "ACTIVE";
        c.operating_authority.clear();
        for (const char* line : authorities[k % std::size(authorities)]) {
            if (line) c.operating_authority.push_back(line);
        }
        c.entity_type = k % 5 == 2 ? "CARRIER/BROKER" : "CARRIER";
        // The month is padded to two digits, while the day runs from 10 to 27, so it needs no
        // padding and exists in any month. Index 0 gives 01/10/2019.
        const long month = 1 + static_cast<long>(k % 12);
        c.mcs150_form_date = (month < 10 ? "0" : "") + std::to_string(month) + "/" +
                             std::to_string(10 + k % 18) + "/" + std::to_string(2019 + k % 6);
        c.street = place.street;
        c.city = place.city;
        c.state = place.state;
        c.zip = place.zip;
        // Takes the values 0, 1 and 2 in turn, so the enumeration must give a meaning to each of
        // them.
        c.address_markup = static_cast<AddressMarkup>(k % 3);
        // Adding 1000 to a remainder below 9000 keeps the last part at four digits. MC 100 gives
        // 3700 and so ends in 4700.
        c.telephone =
            "(" + std::string(place.area_code) + ") 555-" + std::to_string(1000 + (mc * 37) % 9000);
        std::string domain;
        for (char ch : std::string(stems[k % std::size(stems)])) {
            // The stems consist of capital letters and blanks, so shifting by the distance between
            // the cases is enough: "LONE STAR" becomes lonestar. Any other character in a stem
            // would come out wrong.
            if (ch != ' ') domain += static_cast<char>(ch - 'A' + 'a');
        }
        c.email = k % 3 == 0 ? "DISPATCH@" + to_upper(domain) + "FREIGHT.COM"
                             : "office" + std::to_string(i) + "@" + domain + "logistics.com";
        // Between 1 and 40 units, with 1400 more at indexes 3, 14, 25 and so on. Index 3 gets 1 +
        // 21 + 1400 = 1422, which the vehicle table shows with a comma.
        const long units = 1 + static_cast<long>((k * 7) % 40) + (k % 11 == 3 ? 1400 : 0);
        c.vehicle_miles_traveled = with_commas(units * 98000 + static_cast<long>(k) * 1013);
        c.vmt_year = std::to_string(2022 + k % 3);
        c.power_units = std::to_string(units);
        // Multiplication and remainder come before the addition, so the result stays at eight
        // digits starting with 8: MC 101 gives 80001313. The other carriers show "--".
        c.duns_number = k % 3 == 1 ? std::to_string(80000000 + mc * 13 % 9999999) : "--";
        c.drivers = std::to_string(units + static_cast<long>(k % 4));
        c.carrier_operation = k % 7 == 5 ? "Intrastate Only (Non-HM)" : "Interstate";
        c.passenger = "No";
        c.hazmat = k % 6 == 3 ? "Yes" : "No";
        // Compares the whole cargo set, so the flag is Yes exactly when household goods are the
        // carrier's sole cargo and the two fields agree.
        c.household_goods =
            cargo_sets[k % std::size(cargo_sets)] == std::vector<std::string>{"Household Goods"}
                ? "Yes"
                : "No";
        c.new_entrant = k % 8 == 7 ? "Yes" : "No";
        c.operation_classification = operations[k % std::size(operations)];
        c.cargo = cargo_sets[k % std::size(cargo_sets)];

        // Owned tractors for most, some leased, a large fleet now and then
        // (counts above 999), and a few carriers with nothing above zero.
        c.vehicles.clear();
        for (size_t t = 0; t < std::size(vehicle_types); ++t) {
            VehicleCounts v;
            v.type = vehicle_types[t];
            // Indexes 12, 25 and so on set no counts but still list all the types, so their table
            // has rows while the expected text is empty.
            if (k % 13 != 12) {
                if (t == 0) v.owned = static_cast<long>(k % 3);
                if (t == 1) v.owned = units;
                if (t == 1 && k % 4 == 2) v.term_leased = static_cast<long>(k % 5) + 1;
                // At index 3 there are 1422 tractors and 1422 + 6 = 1428 trailers, and the hazmat
                // branch below adds one tank trailer.
                if (t == 2) v.owned = units + static_cast<long>(k % 6) * 2;
                if (t == 2 && k % 5 == 1) v.trip_leased = 2;
                if (t == 3 && k % 6 == 3) v.owned = 1;
            }
            c.vehicles.push_back(v);
        }

        // At index 8, 19 and so on the officer stays unset, and both expected names are empty.
        if (k % 11 != 8) c.officer = officers[k % std::size(officers)];
        // The added comma makes the open-data name differ from the page's name, so officer_names
        // drops an officer who is present in the record.
        if (k % 17 == 10) c.open_data_legal_name = c.legal_name + ",";
        carriers.push_back(std::move(c));
    }
    return carriers;
}

}  // namespace quellvar::testing
