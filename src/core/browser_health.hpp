#pragma once

#include <exception>

namespace quellvar {

namespace webdriver {
class Session;
}

// Whether a failed browser command means the browser itself is gone rather
// than a page that lacks something: the session is no longer known, Chrome
// is unreachable or its tab crashed, or ChromeDriver does not answer. A
// command that only ran out of time is not proof: then the browser is asked
// again, briefly, on a connection of its own.
bool is_browser_gone(const std::exception& error, const webdriver::Session& session);

// The part of is_browser_gone that needs no second question.
bool is_sure_sign_of_lost_browser(const std::exception& error);

}  // namespace quellvar
