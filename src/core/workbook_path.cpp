/*
 * Builds the paths of a run's files: the workbook's own name, and numbered alternatives for a file
 * that must not overwrite another. Finding a name free does not reserve it.
 */
#include "workbook_path.hpp"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "carrier_text.hpp"
#include "run_journal.hpp"

namespace quellvar {

std::filesystem::path workbook_path(const std::string& folder_path, const std::string& filename) {
    std::string name = filename;
    // Only the test is lower-cased: "Leads.XLSX" stays as typed, while "leads.csv" becomes
    // "leads.csv.xlsx".
    if (!to_lower(name).ends_with(".xlsx")) name += ".xlsx";
    return std::filesystem::path(folder_path) / name;
}

std::filesystem::path free_name_beside(const std::filesystem::path& folder,
                                       const std::filesystem::path& name, const std::string& word,
                                       bool with_journal) {
    // Only the last extension is split off, so "a.b.xlsx" gives "a.b (word).xlsx".
    const std::string stem = name.stem().string();
    const std::string extension = name.extension().string();
    for (int n = 1;; ++n) {
        const std::string suffix =
            n == 1 ? " (" + word + ")" : " (" + word + " " + std::to_string(n) + ")";
        std::filesystem::path candidate = folder / (stem + suffix + extension);
        std::error_code ec;
        bool taken = std::filesystem::exists(candidate, ec);
        if (!ec && !taken && with_journal)
            taken = std::filesystem::exists(RunJournal::path_for(candidate), ec);
        // A name the file system refuses (too long, say) is no use however
        // the number goes on.
        if (ec) throw std::filesystem::filesystem_error("cannot name a file", candidate, ec);
        if (!taken) return candidate;
        // Checked after the try, so numbers up to 10001 are tested before giving up.
        if (n > 10000) throw std::runtime_error("no free file name in " + folder.string());
    }
}

}  // namespace quellvar
