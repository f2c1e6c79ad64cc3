// Nothing in a comment counts: try { throw; } catch (...) {}
/* Nor in a block comment over lines:
   try {
       throw std::runtime_error("x");
   } catch (...) {
   }
*/
#pragma once

#include <stdexcept>
#include <string>

namespace fixture {

// Keywords in literals: none of them counts, and their braces open nothing.
inline const char* const PLAIN = "try { throw \" } catch";
inline const char* const DELIMITED = R"js(a )" throw { catch )js";
inline const wchar_t* const WIDE = L"throw {";
inline const char* const SCRIPT = R"(
    // not a comment: "
    try { read(); } catch (e) { throw e; }
)";
inline const char APOSTROPHE = '\'';

// Words that only hold a keyword: try_lock, rethrow, catch_up.
inline int try_lock = 0;
inline int catch_up(int rethrow) { return rethrow + try_lock; }

inline void check(char c) {
    if (c == '"') throw std::invalid_argument("a quote");
}

inline void check_length(long n) {
    if (n > 1'000) throw std::length_error("too long");
}

}  // namespace fixture
