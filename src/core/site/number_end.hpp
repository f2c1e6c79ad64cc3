#pragma once

namespace quellvar {

// How the walk of one MC number ended: what the run counts, what its
// NumberEnded event says and what its journal keeps. A record or a skip is
// final; the others are walked again when the run is resumed.
enum class NumberEnd {
    Record,            // a record was gathered
    Skipped,           // the pages hold no usable carrier
    Failed,            // a fatal error on its pages, or the browser lost on it too often
    SiteDidNotAnswer,  // the run ended while the site stayed away
    Stopped,           // a stop cut the walk short
};

// Not walked again when the run is resumed: the journal's "walked".
constexpr bool is_final(NumberEnd end) {
    return end == NumberEnd::Record || end == NumberEnd::Skipped;
}

// Done with for this run: what the run's progress and its "walked" count
// take. A failed number is done with here and walked again on resume; a stop
// or the site's absence leaves the number for later.
constexpr bool is_walked(NumberEnd end) { return is_final(end) || end == NumberEnd::Failed; }

}  // namespace quellvar
