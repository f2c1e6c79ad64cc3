#include "site/page_trouble.hpp"

#include <array>
#include <string_view>

#include "site/carrier_text.hpp"

namespace quellvar {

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
