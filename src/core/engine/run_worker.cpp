#include "engine/run_worker.hpp"

#include <utility>

#include "engine/number_fate.hpp"
#include "log/spoken_duration.hpp"
#include "net/officer_lookup.hpp"
#include "settings/run_options.hpp"
#include "site/mc_number.hpp"

namespace quellvar {

namespace {

// The wall-clock moment a pause ends, for the Paused events; the sleep itself is given the
// duration.
std::chrono::system_clock::time_point wall_time_after(std::chrono::milliseconds pause) {
    return std::chrono::system_clock::now() + pause;
}

}  // namespace

RunWorker::RunWorker(const WorkerTools& tools, std::size_t slot)
    : tools_(tools), slot_(slot), browser_(tools.options, tools.run_options, tools.drivers, slot) {}

void RunWorker::log(const std::string& line) {
    if (block_) {
        block_->line(line);
    } else {
        tools_.log.line(line);
    }
}

// The callback holds `this`, so it must not be used after the worker is gone.
LogCallback RunWorker::log_callback() {
    return [this](const std::string& line) { log(line); };
}

void RunWorker::leave() {
    if (std::exchange(left_, true)) return;
    tools_.dispatcher.leave();
}

RunWorker::Opened RunWorker::open_browser(int tries, bool first_of_run) {
    using Kind = BrowserSlot::Problem::Kind;
    Opened opened;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0) {
            const auto pause = restart_pause(attempt, tools_.options.restart_pause);
            log("Trying to start the browser again in " + spoken(pause) + ".");
            tools_.log.event(Paused{wall_time_after(pause), PauseReason::BrowserRestart, id()});
            if (!tools_.control.sleep_for(pause)) return {Opened::Kind::Stopped, std::nullopt};
        }
        if (tools_.control.state() != RunState::Running)
            return {Opened::Kind::Stopped, std::nullopt};
        tools_.log.event(BrowserChanged{id(), BrowserState::Starting});
        const auto problem = browser_.open(tools_.control);
        if (!problem) {
            tools_.log.event(BrowserChanged{id(), BrowserState::Ready});
            return {Opened::Kind::Ready, std::nullopt};
        }
        opened.last_problem = problem->kind;
        switch (problem->kind) {
            case Kind::CalledOff:
                return {Opened::Kind::Stopped, problem->kind};
            case Kind::Driver:
                log("Driver Error: " + problem->message);
                break;
            case Kind::QueryPage:
                log((first_of_run ? "Engine Crashed: " : "Initialization failed: ") +
                    problem->message);
                break;
            case Kind::Prepare:
                log("Initialization failed: " + problem->message);
                break;
        }
    }
    return opened;
}

void RunWorker::start_and_walk() {
    const Opened opened = open_browser(tools_.options.restart_tries, false);
    if (opened.kind == Opened::Kind::Failed) give_up();
    if (opened.kind == Opened::Kind::Ready) walk();
    leave();
}

void RunWorker::walk() {
    try {
        for (;;) {
            const RunState state = tools_.control.state();
            if (state == RunState::Ending) break;
            const auto next = tools_.dispatcher.next(state == RunState::Running);
            if (next.kind == RangeDispatcher::Next::Kind::Held) tools_.run.tell_stop();
            if (next.kind != RangeDispatcher::Next::Kind::Number || !walk_number(next)) break;
        }
    } catch (const std::exception& e) {
        tools_.log.line(std::string("Engine Crashed: ") + e.what());
        tools_.control.end(RunOutcome::Crashed);
    }
    leave();
}

// Walks one MC number until it has its outcome: asks its fate, does what the
// fate says, and asks again with what that step met. False when this worker
// takes no more: the run is stopped or ending, or no browser could be had
// (the MC number then goes back to the others).
bool RunWorker::walk_number(const RangeDispatcher::Next& next) {
    using Then = NumberFate::Then;
    RunLog::Block block(tools_.log, grouped());
    block_ = &block;
    struct Unset {
        RunLog::Block*& block;
        ~Unset() { block = nullptr; }
    } unset{block_};
    Number number{next};
    NumberSeen& seen = number.seen;
    seen.retries = tools_.options.lost_browser_retries;
    for (;;) {
        if (!seen.walk) {
            seen.state = tools_.control.state();
            if (is_stopped(seen.state)) tools_.run.tell_stop();
        }
        const NumberFate fate = decide_fate(seen);
        if (std::exchange(number.just_walked, false))
            tell_walk_end(next.mc, seen, fate, number.result.problem);
        if (fate.end && !record_end(next.mc, *fate.end, number.result.record)) return false;
        if (fate.end) seen.ended = fate.end;
        if (fate.given_back) tools_.dispatcher.give_back(next.mc);
        switch (fate.then) {
            case Then::Walk:
                // Another try begins where the run's state is looked at.
                if (seen.walk) {
                    seen.walk.reset();
                } else {
                    try_number(number);
                }
                continue;
            case Then::CleanUp:
                clean_up(number);
                continue;
            case Then::NewBrowser:
                new_browser(number);
                continue;
            case Then::WaitForSite: {
                const SteadyTime paused_from = std::chrono::steady_clock::now();
                seen.site_gone = site_stayed_away();
                number.not_counted(paused_from);
                seen.state = tools_.control.state();
                if (is_stopped(seen.state)) tools_.run.tell_stop();
                continue;
            }
            case Then::Next:
                block_->send();
                if (seen.ended == NumberEnd::Record && tools_.ledger.take_batch_due())
                    tools_.output.write_batch();
                return true;
            case Then::Leave:
                if (seen.browser == BrowserNow::None) give_up();
                if (fate.run_ends) tools_.control.end(*fate.run_ends);
                return false;
        }
    }
}

void RunWorker::Number::not_counted(SteadyTime since) {
    if (budget_end) *budget_end += std::chrono::steady_clock::now() - since;
}

// One try of the number, told as its first or as another, at the run's
// pace and within the number's time budget.
void RunWorker::try_number(Number& number) {
    using Clock = std::chrono::steady_clock;
    const RangeDispatcher::Next& next = number.next;
    if (!number.seen.tried) {
        log("Processing MC Number: " + padded_mc(next.mc) + ". Number " +
            std::to_string(next.place) + " of " + std::to_string(next.count));
        tools_.log.event(NumberStarted{next.mc, next.place, id(), next.again});
    } else {
        log("Trying MC Number " + std::to_string(next.mc) + " again.");
    }
    number.seen.tried = true;
    const SteadyTime paced_from = Clock::now();
    const bool paced = pace();
    number.not_counted(paced_from);
    if (!paced) return;
    if (!number.budget_end) number.budget_end = Clock::now() + tools_.options.number_budget;
    number.result = walk_once(next.mc, *number.budget_end);
    number.just_walked = true;
    note_walk(next.mc, number.result, Clock::now() >= *number.budget_end, number.seen);
}

// The browser put back to its query page after a try: unfit when the
// clean-up says why.
void RunWorker::clean_up(Number& number) {
    // After the site's silence the walk's window is not gone to first: the
    // query page's window is.
    const bool site_silence = walk_met(number.seen) == WalkResult::Outcome::SiteDidNotAnswer;
    const auto line = browser_.clean_up(site_silence ? std::nullopt : number.result.result_window);
    number.seen.browser = line ? BrowserNow::Spoiled : BrowserNow::Ready;
    number.spoiled_line = line.value_or("");
}

// Another browser in place of the worker's, told with why the old one goes:
// the clean-up's words, or the walk's.
void RunWorker::new_browser(Number& number) {
    const std::string mc_text = std::to_string(number.next.mc);
    if (number.seen.browser == BrowserNow::Spoiled) {
        log(number.spoiled_line);
    } else if (number.seen.walk == WalkResult::Outcome::BrowserLost) {
        log("Browser lost on MC Number " + mc_text + ": " + number.result.problem +
            ". Restarting driver.");
    } else {
        log("The page of MC Number " + mc_text + " still holds the browser. Restarting driver.");
    }
    number.seen.browser = start_again() ? BrowserNow::Ready : BrowserNow::None;
    number.seen.browser_held = false;
}

// Keeps what a try met for the number's fate, and tells the run what it
// says of the site: whether it answered, whether error pages on several
// carriers in a row are its silence.
void RunWorker::note_walk(std::uint64_t mc, const WalkResult& result, bool over_budget,
                          NumberSeen& seen) {
    using Outcome = WalkResult::Outcome;
    seen.walk = result.outcome;
    seen.browser = BrowserNow::Used;
    seen.browser_held = result.browser_held;
    seen.over_budget = over_budget;
    seen.site_gone.reset();
    seen.site_silent =
        result.outcome == Outcome::CarrierPageError && tools_.run.carrier_page_error(mc);
    seen.state = tools_.control.state();
    switch (*walk_met(seen)) {
        case Outcome::BrowserLost:
            if (seen.state != RunState::Running) break;
            tools_.log.event(BrowserChanged{id(), BrowserState::Lost});
            ++seen.losses;
            break;
        case Outcome::CarrierPageError:
            ++seen.page_errors;
            break;
        case Outcome::Record:
        case Outcome::Skipped:
        case Outcome::Failed:
        case Outcome::PageHung:
            tools_.run.site_answered();
            break;
        case Outcome::SiteDidNotAnswer:
        case Outcome::OverBudget:
            // Whether the site answered is not known: a silence it was in
            // goes on counting.
            break;
    }
}

WalkResult RunWorker::walk_once(std::uint64_t mc, SteadyTime budget_end) {
    WalkContext context = browser_.walk_context(
        log_callback(), [this](std::string_view dot, std::string_view legal_name) {
            return fetch_officer_names(dot, legal_name, log_callback(),
                                       tools_.options.open_data_url, OFFICER_LOOKUP_LIMIT,
                                       curl_proxy(tools_.run_options.proxy));
        });
    context.deadline = budget_end;
    return scrape_carrier(mc, context);
}

// The lines that tell how a try ended, once its fate is known: its own
// failure lines, the site's silence, a try again.
void RunWorker::tell_walk_end(std::uint64_t mc, const NumberSeen& seen, const NumberFate& fate,
                              const std::string& problem) {
    using Outcome = WalkResult::Outcome;
    const std::string mc_text = std::to_string(mc);
    const std::string over_budget_line =
        "MC Number " + mc_text + " failed: it took longer than its budget of " +
        spoken(tools_.options.number_budget) + ". Going on with the next number.";
    switch (*walk_met(seen)) {
        case Outcome::BrowserLost:
            if (fate.end == NumberEnd::Stopped) {
                log("Fatal error on " + mc_text + ": " + problem);
            } else if (fate.end == NumberEnd::Failed) {
                log(seen.losses > seen.retries
                        ? "MC Number " + mc_text + " failed: the browser was lost on it " +
                              std::to_string(seen.losses) + " times in a row (" + problem +
                              "). Going on with the next number."
                        : over_budget_line);
            }
            break;
        case Outcome::CarrierPageError:
            if (fate.end == NumberEnd::Failed) {
                log(seen.page_errors > seen.retries
                        ? "MC Number " + mc_text +
                              " failed: the carrier's SMS pages did not load " +
                              std::to_string(seen.page_errors) + " times in a row (" + problem +
                              "). Going on with the next number."
                        : over_budget_line);
            } else if (!fate.end) {
                log("MC Number " + mc_text + ": The carrier's SMS pages did not load (" + problem +
                    "); trying again.");
            }
            break;
        case Outcome::SiteDidNotAnswer:
            log("MC Number " + mc_text + ": The site did not answer (" + problem +
                "); skipped for now.");
            break;
        case Outcome::OverBudget:
            log(over_budget_line);
            break;
        case Outcome::Record:
        case Outcome::Skipped:
        case Outcome::Failed:
        case Outcome::PageHung:
            break;
    }
}

// Keeps how the MC number ended, in the journal and the counts, and tells
// it. A record ends with the record the walk gathered. False when the
// journal could not take it: the run then ends.
bool RunWorker::record_end(std::uint64_t mc, NumberEnd end, std::optional<CarrierRecord>& record) {
    RunLedger& ledger = tools_.ledger;
    const bool journaled = end == NumberEnd::Record && record
                               ? ledger.store_record(mc, std::move(*record), log_callback())
                               : ledger.store_ending(mc, end, log_callback());
    // Told at once, with the counts as they are when it goes out.
    tools_.log.event_from([&]() -> RunEvent {
        return NumberEnded{mc, end, ledger.counts(), id()};
    });
    if (!journaled) tools_.control.end(RunOutcome::Crashed);
    return journaled;
}

// Starts another browser in place of the worker's; false when none could be
// had.
bool RunWorker::start_again() {
    const Opened opened = open_browser(tools_.options.restart_tries, false);
    if (opened.kind == Opened::Kind::Ready) tools_.ledger.count_restart();
    return opened.kind != Opened::Kind::Failed;
}

// No browser could be had for this worker: it ends, and the run with it when
// it was the last.
void RunWorker::give_up() {
    if (block_) block_->send();
    block_ = nullptr;
    tools_.log.event(BrowserChanged{id(), BrowserState::GivenUp});
    const int tries = tools_.options.restart_tries;
    const bool last = !std::exchange(left_, true) && tools_.dispatcher.leave();
    if (!last) {
        tools_.log.line("Browser " + std::to_string(id()) + " of " + std::to_string(browsers()) +
                        " could not be started " + std::to_string(tries) +
                        " times in a row and is skipped; the other browsers go on.");
        return;
    }
    tools_.log.line("Fatal error: the browser could not be started " + std::to_string(tries) +
                    " times in a row. Ending the run.");
    tools_.control.end(RunOutcome::NoBrowser);
}

// After a try that the site did not answer: true when the run must end
// because the site stayed away too long. Pauses first once several tries in
// a row went unanswered; a stop cuts the pause short.
bool RunWorker::site_stayed_away() {
    const auto& options = tools_.options;
    const SiteVerdict verdict = tools_.run.site_did_not_answer(std::chrono::steady_clock::now());
    switch (verdict.kind) {
        case SiteVerdict::Kind::TryAgain:
            return false;
        case SiteVerdict::Kind::GiveUp:
            log("Fatal error: the site refused or did not answer for " +
                spoken(options.site_down_limit) +
                ". Ending the run; Use USA/Canada VPN for SAFER lookup.");
            return true;
        case SiteVerdict::Kind::Pause:
            break;
    }
    log("The site did not answer " + std::to_string(verdict.streak) +
        " tries in a row; skipped for now, trying again in " + spoken(verdict.pause) + ".");
    tools_.log.event(Paused{wall_time_after(verdict.pause), PauseReason::SiteDidNotAnswer, id()});
    tools_.control.sleep_for(verdict.pause);
    return false;
}

// Waits for this worker's turn under the run's pace; false when stopped
// meanwhile.
bool RunWorker::pace() {
    const auto now = std::chrono::steady_clock::now();
    const SteadyTime slot = tools_.run.pace_slot(now);
    if (slot <= now) return true;
    tools_.log.event(
        Paused{std::chrono::system_clock::now() +
                   std::chrono::duration_cast<std::chrono::system_clock::duration>(slot - now),
               PauseReason::Pace, id()});
    return tools_.control.sleep_until(slot);
}

}  // namespace quellvar
