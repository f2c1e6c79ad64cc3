/*
 * Builds a filled-in carrier record in which the MC number, legal name, email and U.S. DOT number
 * vary with n, while the remaining fields are the same for each carrier.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "site/carrier_record.hpp"

namespace quellvar::testing {

// A carrier as the page walk gathers it; `n` makes each one different.
inline CarrierRecord carrier(int n) {
    const std::string i = std::to_string(n);
    CarrierRecord r;
    // Pads the number with zeros to seven digits: 42 gives "MC 0000042". The min() keeps the
    // unsigned subtraction from wrapping round when the number is longer than seven characters; it
    // then gets no padding.
    r["MC Number"] = "MC " + std::string(7 - std::min<std::size_t>(7, i.size()), '0') + i;
    r["USDOT Status"] = "ACTIVE";
    r["MCS-150 Form Date"] = "01/15/2024";
    r["State"] = "TX";
    r["Operating Authority Status"] = "AUTHORIZED FOR Property";
    r["Entity Type"] = "CARRIER";
    r["Legal Name"] = "Acme Freight " + i + " LLC";
    r["Carrier Full Name"] = "John Smith";
    r["Carrier Name"] = "John";
    r["Telephone"] = "(214) 555-0134";
    r["Email"] = "dispatch" + i + "@acmefreight.com";
    r["Address"] = "1234 MAIN ST\nDALLAS, TX 75201";
    // Offset so that small n still give seven digits: 42 becomes 2000042.
    r["U.S DOT"] = std::to_string(2000000 + n);
    r["Vehicle Miles Traveled"] = "125,000";
    r["VMT Year"] = "2023";
    r["Power Units"] = "5";
    r["DUNS Number"] = "--";
    r["Drivers"] = "6";
    r["Carrier Operation"] = "Interstate";
    r["Passenger"] = "No";
    r["HM"] = "No";
    r["HHG"] = "No";
    r["New Entrant"] = "No";
    r["Operation Classification"] = "Authorized For Hire";
    r["Cargo Classifications"] = "General Freight, Household Goods";
    r["Cargo Info"] = "3 Straight Trucks, 2 Truck Tractors";
    return r;
}

}  // namespace quellvar::testing
