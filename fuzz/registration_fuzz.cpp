// The registration details as a carrier's page gives them, turned into a
// record: the fields script hands back JSON, and a hostile or broken page
// decides what is in it.
#include <cstdint>
#include <string>

#include "shared/json_reader.hpp"
#include "site/registration_page.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const nlohmann::json values = quellvar::parse_json(text, false);
    if (values.is_discarded()) return 0;
    quellvar::CarrierRecord record;
    try {
        quellvar::read_registration_values(
            record, values,
            [](std::string_view, std::string_view) {
                return quellvar::OfficerNames{"Ann", "A"};
            },
            [](const std::string&) {});
    } catch (const std::exception&) {
    }
    (void)quellvar::safe_int_conversion(text, {});
    return 0;
}
