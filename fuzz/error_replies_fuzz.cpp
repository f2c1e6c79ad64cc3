// ChromeDriver's and a Grid hub's error replies, as the walk tells a lost
// browser from a page that lacks something or holds the browser up: the
// verdict follows the error's code alone, whatever its message says (an
// alert's text, a script's result and a page's title are the page's words).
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
            // How the step failed, whatever the browser answered afterwards:
            // the code's verdict, never the words', and no hung page without a
            // command that ran past its limit.
            const wd::Probe probe = wd::probe_for(e, true);
            if (probe != wd::probe_for(wordless, true) || probe == wd::Probe::DevTools)
                std::abort();
            for (wd::Reply reply :
                 {wd::Reply::NotAsked, wd::Reply::Answered, wd::Reply::Gone, wd::Reply::Silent}) {
                const wd::Probes probes{wd::Reply::NotAsked, reply};
                const wd::FailureKind kind = wd::classify_failure(e, probes);
                if (kind != wd::classify_failure(wordless, probes)) std::abort();
                if (kind == wd::FailureKind::PageHung) std::abort();
                if (sign == wd::BrowserSign::Gone && kind != wd::FailureKind::BrowserGone)
                    std::abort();
            }
        } catch (const std::exception& e) {
            // A reply outside the protocol: ChromeDriver answered.
            if (wd::browser_sign(e) == wd::BrowserSign::Gone) std::abort();
        }
    }
    return 0;
}
