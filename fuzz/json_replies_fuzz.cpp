// Every JSON reply the program reads from the network: ChromeDriver's or a
// Grid hub's, the lead server's answer to a sign-up, the open-data portal's
// officer records.
#include <cstdint>
#include <string>

#include "net/api_client.hpp"
#include "net/officer_lookup.hpp"
#include "shared/json_reader.hpp"
#include "webdriver/remote_connection.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    (void)quellvar::parse_json(body, false);
    for (int status : {200, 404, 500}) {
        try {
            (void)quellvar::webdriver::decode_reply(
                {status, body}, "POST /session/1/url",
                quellvar::webdriver::RemoteEnd::LocalChromeDriver);
        } catch (const std::exception&) {
        }
    }
    try {
        (void)quellvar::QuellvarAPIClient::read_registration_reply(400, body);
    } catch (const std::exception&) {
    }
    try {
        (void)quellvar::officer_names_from_reply(body, "ACME TRUCKING LLC");
    } catch (const std::exception&) {
    }
    return 0;
}
