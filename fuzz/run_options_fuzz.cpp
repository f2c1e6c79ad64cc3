// The run options file as a user or another program may leave it, and any
// text typed as a proxy or a hub: nothing may crash or throw, and what is
// taken is short enough and names no user or password.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "settings/run_options.hpp"

namespace {

std::size_t characters_in(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

// Where a user name and password would be: between "scheme://" and the path.
bool names_a_user(std::string_view address) {
    const auto mark = address.find("://");
    if (mark != std::string_view::npos) address.remove_prefix(mark + 3);
    return address.substr(0, address.find_first_of("/?#")).find('@') != std::string_view::npos;
}

void check_proxy(const std::string& proxy) {
    if (proxy.empty()) return;
    if (characters_in(proxy) > quellvar::MAX_ADDRESS_CHARACTERS) std::abort();
    if (proxy.find('@') != std::string::npos) std::abort();
    // What is taken is what Chrome and libcurl are given.
    if (quellvar::chrome_proxy_argument(proxy).empty() || quellvar::curl_proxy(proxy).empty())
        std::abort();
}

void check_grid(const std::string& grid) {
    if (grid.empty()) return;
    if (characters_in(grid) > quellvar::MAX_ADDRESS_CHARACTERS) std::abort();
    if (names_a_user(grid) || grid.find('\0') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The file is read from the working folder: one of our own.
    char folder[] = "/tmp/quellvar-run-options-fuzz-XXXXXX";
    if (!::mkdtemp(folder) || ::chdir(folder) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream file(quellvar::RUN_OPTIONS_FILE, std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const quellvar::RunOptionsRead read = quellvar::read_run_options();
    check_proxy(read.options.proxy);
    check_grid(read.options.grid_url);
    if (!read.refusal.empty() && read.problem.empty()) std::abort();

    // The same bytes as typed into either field.
    if (quellvar::is_proxy_address(text)) check_proxy(text);
    if (quellvar::is_grid_address(text)) check_grid(text);
    const std::string refusals = quellvar::proxy_refusal(text) + quellvar::grid_refusal(text);
    // A refusal shows a long address by its length, not whole.
    if (refusals.size() > 2 * (quellvar::MAX_ADDRESS_CHARACTERS * 4 + 200)) std::abort();
    const auto checked = quellvar::check_run_options("2", "", text, text);
    if (const auto* options = std::get_if<quellvar::RunOptions>(&checked)) {
        check_proxy(options->proxy);
        check_grid(options->grid_url);
    }
    return 0;
}
