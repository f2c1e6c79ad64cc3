#include "settings/run_inputs.hpp"

#include <cstring>
#include <filesystem>

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <limits>
#include <vector>

#include "files/run_journal.hpp"
#include "files/workbook_path.hpp"
#include "files/workbook_writer.hpp"
#include "platform/file_names.hpp"
#include "platform/files.hpp"
#include "platform/path_text.hpp"

namespace quellvar {

namespace {

constexpr std::uint64_t LARGEST = std::numeric_limits<std::uint64_t>::max();

// The text without the Unicode white space at its two ends. Every byte in
// between stays as it is, UTF-8 or not: on Linux a folder or file name is
// bytes, and one that is not UTF-8 must still name the same folder or file.
std::string trim_blanks(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        return std::string(text);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t before = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, before, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = before;
    }
    return std::string(
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

}  // namespace

std::optional<std::string> check_output_location(const std::string& folder_path,
                                                 const std::string& filename) {
    if (filename.find('/') != std::string::npos || filename.find('\\') != std::string::npos) {
        return std::string("Error: The file name must not contain / or \\");
    }
    const std::filesystem::path folder = platform::path_from_text(folder_path);
    const std::filesystem::path target = workbook_path(folder_path, filename);
    // Windows would make another file than the one named, a stream of
    // another file, or open a device: refused before anything is made.
    for (const std::string& name : {filename, platform::path_text(target.filename())}) {
        if (auto problem = platform::file_name_problem(name)) {
            return "Error: The file name " + *problem;
        }
    }
    // Every file the run may make beside the workbook must take its name
    // there, or a run could gather records that no workbook can be named for.
    const std::size_t longest = platform::longest_file_name(folder);
    const std::size_t name = platform::file_name_length(target.filename());
    const std::size_t companion =
        platform::file_name_length(longest_companion_name(target.filename()));
    if (companion > longest) {
        const std::size_t room = longest > companion - name ? longest - (companion - name) : 0;
        return "Error: The file name is too long: it may have at most " + std::to_string(room) +
               " " + platform::FILE_NAME_UNITS +
               " with .xlsx, to leave room for the files a run keeps beside the workbook";
    }
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) {
        return "Error: A folder named " + platform::path_text(target.filename()) +
               " is in the way of the workbook";
    }
    // A file of our own beside the workbook shows that the folder takes new
    // files, whatever the permission bits or the file system say.
    try {
        const auto probe = platform::create_unique_file(folder, ".quellvar-probe-");
        std::filesystem::remove(probe, ec);
    } catch (const std::system_error& e) {
        return std::string("Error: Cannot write to the selected folder: ") + e.code().message();
    }
    // The run journal beside the workbook must not be another run's, nor a
    // link that would have it written elsewhere.
    const auto journal = RunJournal::path_for(target);
    if (std::filesystem::is_symlink(journal, ec)) {
        return "Error: A link named " + platform::path_text(journal.filename()) +
               " is in the way of the run journal";
    }
    if (std::filesystem::exists(journal, ec)) {
        try {
            RunJournal probe(journal);
        } catch (const JournalBusy&) {
            return "Error: Another run is using " + platform::path_text(journal.filename());
        } catch (const JournalError&) {
            // A damaged journal is moved aside when the run starts.
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_run_number(const std::string& text, bool* too_large) {
    if (too_large) *too_large = false;
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (LARGEST - digit) / 10) {
            if (too_large) *too_large = true;
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::variant<std::string, RunInputs> check_run_inputs(const std::string& start_mc,
                                                      const std::string& count,
                                                      const std::string& folder,
                                                      const std::string& filename) {
    const std::string largest = std::to_string(LARGEST);
    RunInputs inputs;
    bool too_large = false;
    auto first = parse_run_number(start_mc, &too_large);
    if (!first) {
        return too_large ? "Error: Starting MC Number is too large (at most " + largest + ")"
                         : std::string("Error: Starting MC Number must be numeric");
    }
    auto how_many = parse_run_number(count, &too_large);
    if (!how_many) {
        return too_large ? "Error: Count is too large (at most " + largest + ")"
                         : std::string("Error: Count must be numeric");
    }
    if (*how_many > 0 && *how_many - 1 > LARGEST - *first) {
        return "Error: The range runs past the largest MC number (" + largest + ")";
    }
    // Every MC number may give a record, and every record takes a row.
    if (*how_many > MOST_RECORDS) {
        return "Error: A workbook sheet holds at most " + std::to_string(MOST_RECORDS) +
               " carriers; walk at most that many MC numbers at once";
    }
    inputs.start_mc = *first;
    inputs.count = *how_many;
    inputs.folder_path = trim_blanks(folder);
    std::error_code ec;
    if (inputs.folder_path.empty() ||
        !std::filesystem::is_directory(platform::path_from_text(inputs.folder_path), ec)) {
        return std::string("Error: Please select a valid directory via the folder picker icon");
    }
    inputs.filename = trim_blanks(filename);
    if (inputs.filename.empty()) return std::string("Error: Filename is required");
    if (auto refusal = check_output_location(inputs.folder_path, inputs.filename)) return *refusal;
    return inputs;
}

}  // namespace quellvar
