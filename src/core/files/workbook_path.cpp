/*
 * Works out the names of the files around a run's workbook: its output path, the numbered names
 * for files kept aside, and the longest name among them all. free_name_beside tries name_beside's
 * names in turn against the disk, while longest_companion_name builds the same names at their
 * highest number. A new kind of file beside the workbook must be added to that list too, or the
 * length check built on it misses a name.
 */
#include "files/workbook_path.hpp"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "files/csv_writer.hpp"
#include "files/replacement_file.hpp"
#include "files/run_journal.hpp"
#include "platform/path_text.hpp"
#include "shared/unicode_text.hpp"

namespace quellvar {

std::filesystem::path workbook_path(const std::string& folder_path, const std::string& filename) {
    std::string name = filename;
    // Only the comparison is in lower case: "Leads.XLSX" stays as typed, while "leads.xls" becomes
    // "leads.xls.xlsx".
    if (!to_lower(name).ends_with(".xlsx")) name += ".xlsx";
    return platform::path_from_text(folder_path) / platform::path_from_text(name);
}

std::filesystem::path name_beside(const std::filesystem::path& name, const std::string& word,
                                  int n) {
    // stem() drops any folder and only the last extension, so "leads.xlsx.journal" with "damaged"
    // gives "leads.xlsx (damaged).journal".
    std::filesystem::path beside = name.stem();
    beside += n == 1 ? " (" + word + ")" : " (" + word + " " + std::to_string(n) + ")";
    beside += name.extension();
    return beside;
}

std::filesystem::path free_name_beside(const std::filesystem::path& folder,
                                       const std::filesystem::path& name, const std::string& word,
                                       bool with_companions) {
    // Nothing is reserved here: the name can be taken before the caller uses it, so the move
    // itself must refuse to replace.
    for (int n = 1; n <= MOST_NAMES_BESIDE; ++n) {
        std::filesystem::path candidate = folder / name_beside(name, word, n);
        std::error_code ec;
        bool taken = std::filesystem::exists(candidate, ec);
        // Each exists() call overwrites ec, so a later check runs only while ec is clear;
        // otherwise it could wipe out an earlier error.
        if (!ec && !taken && with_companions)
            taken = std::filesystem::exists(RunJournal::path_for(candidate), ec);
        if (!ec && !taken && with_companions)
            taken = std::filesystem::exists(csv_path_for(candidate), ec);
        // A name the file system refuses (too long, say) is no use however
        // the number goes on.
        if (ec) throw std::filesystem::filesystem_error("cannot name a file", candidate, ec);
        if (!taken) return candidate;
    }
    throw std::runtime_error("no free file name in " + platform::path_text(folder));
}

std::filesystem::path longest_companion_name(const std::filesystem::path& workbook_name) {
    std::vector<std::filesystem::path> names;
    // A workbook is written to a temporary file beside it first.
    auto written = [&](const std::filesystem::path& name) {
        names.push_back(name);
        names.push_back(temporary_file_name(name, 0));
    };
    auto journal = [&](const std::filesystem::path& name) {
        names.push_back(name);
        for (auto& side : RunJournal::side_files(name)) names.push_back(std::move(side));
    };
    written(workbook_name);
    written(csv_path_for(workbook_name));
    journal(RunJournal::path_for(workbook_name));
    // What a run keeps aside: a workbook and CSV it could not write where
    // asked, and an earlier workbook, CSV and journal, or a damaged journal,
    // it found there.
    const auto recovered = name_beside(workbook_name, RECOVERED_WORD, MOST_NAMES_BESIDE);
    written(recovered);
    written(csv_path_for(recovered));
    const auto previous = name_beside(workbook_name, PREVIOUS_WORD, MOST_NAMES_BESIDE);
    names.push_back(previous);
    names.push_back(csv_path_for(previous));
    journal(RunJournal::path_for(previous));
    journal(name_beside(RunJournal::path_for(workbook_name), DAMAGED_WORD, MOST_NAMES_BESIDE));
    // The list always holds the workbook's own name, so there is a maximum to dereference.
    return *std::max_element(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return platform::file_name_length(a) < platform::file_name_length(b);
    });
}

}  // namespace quellvar
