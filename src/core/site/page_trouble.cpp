#include "site/page_trouble.hpp"

#include <array>
#include <string_view>

#include "site/carrier_text.hpp"
#include "webdriver/session.hpp"

namespace quellvar {

namespace {

// What the current page shows when it is an error page rather than the
// site's: the browser's error code, or the site's refusal by its title or
// main heading.
const char* const ERROR_PAGE_SCRIPT = R"(
const code = document.querySelector('.error-code');
const heading = document.querySelector('h1');
return [document.URL, code ? code.textContent : '', document.title,
        heading ? heading.textContent : ''];)";

}  // namespace

ShownPage read_shown_page(webdriver::Session& session) {
    const nlohmann::json page = session.execute_script(ERROR_PAGE_SCRIPT);
    ShownPage shown;
    if (!page.is_array() || page.size() != 4) return shown;
    auto text = [&](std::size_t i) {
        return page[i].is_string() ? page[i].get<std::string>() : std::string();
    };
    shown.url = text(0);
    shown.error_code = text(1);
    shown.title = text(2);
    shown.heading = text(3);
    return shown;
}

std::optional<PageTrouble> page_trouble(const ShownPage& page) {
    const std::string url = trim(page.url);
    const std::string code = trim(page.error_code);
    if (url.starts_with("chrome-error://") || !code.empty()) {
        return PageTrouble{
            PageTrouble::Kind::BrowserError,
            code.empty() ? std::string("the browser could not load the page") : code};
    }
    static const std::array<std::string_view, 8> refusals = {
        "access denied",    "forbidden",       "service unavailable", "bad gateway",
        "gateway time-out", "gateway timeout", "too many requests",   "request rejected",
    };
    // Error pages lead with the refusal ("Access Denied", "503 Service
    // Unavailable"); a carrier's own page may merely mention the words.
    for (const std::string& shown : {trim(page.title), trim(page.heading)}) {
        std::string lower = to_lower(shown);
        lower.erase(0, lower.find_first_not_of("0123456789 -:"));
        for (std::string_view refusal : refusals) {
            if (lower.starts_with(refusal))
                return PageTrouble{PageTrouble::Kind::SiteRefusal, shown};
        }
    }
    return std::nullopt;
}

TroubleOf trouble_of(const PageTrouble& trouble, bool safer_answered) {
    if (trouble.kind == PageTrouble::Kind::BrowserError && safer_answered)
        return TroubleOf::Carrier;
    return TroubleOf::Site;
}

}  // namespace quellvar
