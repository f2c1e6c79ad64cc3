// ChromeDriver's and a Grid hub's error replies, as the walk tells a lost
// browser from a page that lacks something: the verdict follows the error's
// code alone, whatever its message says (an alert's text, a script's result
// and a page's title are the page's words).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "webdriver/error.hpp"
#include "webdriver/failure.hpp"
#include "webdriver/remote_connection.hpp"

namespace wd = quellvar::webdriver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    for (int status : {400, 404, 500}) {
        try {
            (void)wd::decode_reply({status, body}, "POST /session/1/execute/sync",
                                   wd::RemoteEnd::LocalChromeDriver);
        } catch (const wd::W3CError& e) {
            const wd::BrowserSign sign = wd::browser_sign(e);
            const wd::W3CError wordless(e.code(), "", status);
            if (sign != wd::browser_sign(wordless)) std::abort();
            if (e.kind() == wd::ErrorKind::UnexpectedAlertOpen && sign != wd::BrowserSign::Alive)
                std::abort();
        } catch (const std::exception& e) {
            // A reply outside the protocol: ChromeDriver answered.
            if (wd::browser_sign(e) == wd::BrowserSign::Gone) std::abort();
        }
    }
    return 0;
}
