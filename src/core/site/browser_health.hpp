#pragma once

#include <exception>

namespace quellvar {

namespace webdriver {
class Session;
}

// What a failed browser command says of the browser itself, told by the
// error's code and transport only: the words of a message may be the page's
// (an alert's text, a script's result, a title).
enum class BrowserSign {
    Alive,  // the browser answered: the page lacks something or refused
    Gone,   // the session is unknown, Chrome is unreachable, its tab crashed,
            // or ChromeDriver cannot be reached
    Unsure  // a time-out, or an error without a code of its own
};
BrowserSign browser_sign(const std::exception& error);

// Whether a failed browser command means the browser itself is gone rather
// than a page that lacks something. When the error alone cannot tell, the
// browser is asked again, briefly, on a connection of its own.
bool is_browser_gone(const std::exception& error, const webdriver::Session& session);

// The part of is_browser_gone that needs no second question.
bool is_sure_sign_of_lost_browser(const std::exception& error);

}  // namespace quellvar
