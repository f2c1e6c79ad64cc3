#pragma once

#include <optional>
#include <string>

namespace quellvar {

namespace webdriver {
class Session;
}

// What the walk's window shows, as the walk reads it in one look: the
// document's address and title, the network error's name when it is
// Chromium's own error page (its element of class "error-code"), and the
// first main heading.
struct ShownPage {
    std::string url;
    std::string error_code;
    std::string title;
    std::string heading;
};

// What the current window shows, in one round trip. Throws the webdriver
// errors of Execute Script.
ShownPage read_shown_page(webdriver::Session& session);

// A page that is not one of the site's own.
struct PageTrouble {
    enum class Kind {
        BrowserError,  // Chromium's error page: no connection, no name, a reset, a
                       // redirect loop, a certificate it does not trust
        SiteRefusal,   // the site's (or a server's before it) refusal: "Access
                       // Denied", "503 Service Unavailable", "Too Many Requests"
    } kind;
    std::string what;  // the network error's name, or the refusal as shown

    friend bool operator==(const PageTrouble&, const PageTrouble&) = default;
};

// The trouble that `page` shows; nothing for a page of the site.
std::optional<PageTrouble> page_trouble(const ShownPage& page);

// Whose failure a page's trouble is.
enum class TroubleOf {
    Site,     // the site as a whole does not answer: the outage rule
    Carrier,  // this carrier's own pages: its MC number fails, the run goes on
};

// Chromium's error page met once SAFER has answered for the MC number (its
// snapshot was read) is the carrier's: a redirect loop or a reset on its
// SMS hand-over says nothing of the site. Before that, the query's own
// result did not come, which is the site's; and a refusal page is the
// site's wherever it is met, since it is the site turning the run away.
TroubleOf trouble_of(const PageTrouble& trouble, bool safer_answered);

}  // namespace quellvar
