/*
 * Hands a CSV file to the Python reader script and parses the JSON text it returns into rows of
 * string fields.
 */
#include "csv_reader.hpp"

#include <nlohmann/json.hpp>

#include "xlsx_reader.hpp"

namespace quellvar::testing {

std::vector<std::vector<std::string>> read_csv_with_python(const std::filesystem::path& path) {
    const std::string output =
        output_of_python_reader("csv_reader.py", path, "Python's csv module");
    return nlohmann::json::parse(output).get<std::vector<std::vector<std::string>>>();
}

}  // namespace quellvar::testing
