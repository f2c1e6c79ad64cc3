// The fake FMCSA site and open-data service on loopback, for a runner that
// is not a test of this build: the Windows runner under Wine walks it in
// scripts/windows-check.sh.
//
// Usage: fake_site_on_loopback FIRST_MC COUNT
// Serves COUNT carriers from FIRST_MC (make_carriers): the third shows the
// "RECORD NOT FOUND" page and the fifth's officer lookup gets an answer that
// is not JSON. Prints the SAFER and open-data base addresses on one line,
// then serves until its standard input closes.
#include <iostream>
#include <string>

#include "fake_fmcsa_site.hpp"

int main(int argc, char** argv) {
    using namespace quellvar::testing;
    if (argc != 3) {
        std::cerr << "usage: fake_site_on_loopback FIRST_MC COUNT\n";
        return 2;
    }
    std::vector<FakeCarrier> carriers = make_carriers(std::stol(argv[1]), std::stoi(argv[2]));
    if (carriers.size() > 2) carriers[2].failure = Failure::RecordNotFound;
    if (carriers.size() > 4) carriers[4].failure = Failure::OfficerLookupFails;
    FakeFmcsaSite site(std::move(carriers));
    std::cout << site.safer_url() << ' ' << site.open_data_url() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 0;
}
