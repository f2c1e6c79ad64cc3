#include "csv_reader.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "test_paths.hpp"

namespace quellvar::testing {

std::vector<std::vector<std::string>> read_csv_with_python(const std::filesystem::path& path) {
    auto quoted = [](const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    const std::filesystem::path script =
        std::filesystem::path(source_dir()) / "tests" / "support" / "csv_reader.py";
    const std::string command =
        "/usr/bin/python3 " + quoted(script.string()) + " " + quoted(path.string()) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("Python's csv module cannot read " + path.string() + ":\n" +
                                 output);
    }
    return nlohmann::json::parse(output).get<std::vector<std::vector<std::string>>>();
}

}  // namespace quellvar::testing
