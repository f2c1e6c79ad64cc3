#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "log/log_callback.hpp"
#include "service_addresses.hpp"

namespace quellvar {

// The open-data resource of carrier census records, queried by USDOT number.
inline constexpr const char* OFFICER_RESOURCE_PATH = "/resource/az4n-8mr2.json";

// How long one lookup may take, from name lookup to the answer's last byte.
inline constexpr std::chrono::milliseconds OFFICER_LOOKUP_LIMIT{10'000};

// A company officer's name in title case; both empty when none was found.
struct OfficerNames {
    std::string full_name;   // "Mary-Ann Smith"
    std::string first_name;  // "Mary-Ann": the full name up to its first blank

    friend bool operator==(const OfficerNames&, const OfficerNames&) = default;
};

// Asks the DOT open-data portal for the carrier's record and, when its legal
// name matches the one on the FMCSA page (trimmed, upper case), returns the
// first company officer's names. Every other outcome gives two empty names.
// A failure to reach the portal or to read its answer is logged as
// "API Warning for DOT {dot}: {e}". Never throws.
//
// dot_number and local_legal_name are the page's texts as read; ".0" is
// removed from the number and blanks around it are dropped. An empty number
// or "N/A" sends nothing. `proxy`, in libcurl's form, is the proxy server the
// lookup goes through; empty: the environment's, as for any libcurl client.
// The officer's names in an answer of the open-data portal, for the carrier
// whose legal name on the page is `local_legal_name`; two empty names when
// it holds none. Throws when the answer cannot be read.
OfficerNames officer_names_from_reply(const std::string& body, std::string_view local_legal_name);

OfficerNames fetch_officer_names(std::string_view dot_number, std::string_view local_legal_name,
                                 const LogCallback& log,
                                 const std::string& open_data_url = addresses::OPEN_DATA_URL,
                                 std::chrono::milliseconds timeout = OFFICER_LOOKUP_LIMIT,
                                 const std::string& proxy = {});

}  // namespace quellvar
