// ChromeDriver's and a Grid hub's error replies, as the walk tells a lost
// browser from a page that lacks something: the verdict follows the error's
// code alone, whatever its message says (an alert's text, a script's result
// and a page's title are the page's words).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "site/browser_health.hpp"
#include "webdriver/error.hpp"
#include "webdriver/remote_connection.hpp"

namespace wd = quellvar::webdriver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    for (int status : {400, 404, 500}) {
        try {
            (void)wd::decode_reply({status, body}, "POST /session/1/execute/sync",
                                   wd::RemoteEnd::LocalChromeDriver);
        } catch (const wd::W3CError& e) {
            const quellvar::BrowserSign sign = quellvar::browser_sign(e);
            const wd::W3CError wordless(e.code(), "", status);
            if (sign != quellvar::browser_sign(wordless)) std::abort();
            if (e.kind() == wd::ErrorKind::UnexpectedAlertOpen &&
                sign != quellvar::BrowserSign::Alive)
                std::abort();
        } catch (const std::exception& e) {
            // A reply outside the protocol: ChromeDriver answered.
            if (quellvar::browser_sign(e) == quellvar::BrowserSign::Gone) std::abort();
        }
    }
    return 0;
}
