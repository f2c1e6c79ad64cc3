// The four inputs of a run as anyone may type them: checking them never
// crashes or throws, and a run they are accepted for fits its workbook's
// sheet and can name every file it keeps beside the workbook.
//
// The bytes are the four inputs split at NUL (which neither the window nor
// the terminal can pass on). The folder is always inside a folder of this
// target's own, so that the probe files the check makes go nowhere else.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "files/workbook_path.hpp"
#include "files/workbook_writer.hpp"
#include "platform/files.hpp"
#include "settings/run_inputs.hpp"

namespace {

std::filesystem::path g_folder;

// The folder goes with everything in it when the fuzzer ends.
void remove_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/quellvar-run-inputs-fuzz-XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    g_folder = folder;
    std::atexit(remove_folder);
    std::filesystem::create_directory(g_folder / "sub");
    std::filesystem::create_directory(g_folder / "in the way.xlsx");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> inputs;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size() && inputs.size() < 4; ++i) {
        if (i == bytes.size() || bytes[i] == '\0') {
            inputs.emplace_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    inputs.resize(4);
    // No way out of our folder: ".." and nothing else leads there.
    if (inputs[2].find("..") != std::string::npos) inputs[2].clear();
    inputs[2] = g_folder.string() + "/" + inputs[2];

    std::variant<std::string, quellvar::RunInputs> checked;
    try {
        checked = quellvar::check_run_inputs(inputs[0], inputs[1], inputs[2], inputs[3]);
    } catch (...) {
        std::abort();
    }
    const auto* accepted = std::get_if<quellvar::RunInputs>(&checked);
    if (!accepted) {
        if (!std::get<std::string>(checked).starts_with("Error: ")) std::abort();
        return 0;
    }
    if (accepted->count > quellvar::MOST_RECORDS) std::abort();
    // The longest name of a file the run may make beside its workbook fits
    // the file system: it can be made, and is gone again.
    const auto workbook = quellvar::workbook_path(accepted->folder_path, accepted->filename);
    const auto longest = quellvar::longest_companion_name(workbook.filename());
    if (quellvar::platform::file_name_length(longest) >
        quellvar::platform::longest_file_name(accepted->folder_path)) {
        std::abort();
    }
    const auto companion = workbook.parent_path() / longest;
    std::error_code ec;
    if (std::filesystem::exists(companion, ec) || ec) return 0;
    try {
        quellvar::platform::NewFile made(companion);
    } catch (const std::system_error&) {
        std::abort();
    }
    std::filesystem::remove(companion, ec);
    return 0;
}
