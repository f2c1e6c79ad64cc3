// The settings file as a user or another program may leave it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "settings/settings.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The settings file is read from the working folder: one of our own.
    char folder[] = "/tmp/quellvar-settings-fuzz-XXXXXX";
    if (!::mkdtemp(folder) || ::chdir(folder) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream file(quellvar::CONFIG_FILE, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto onboarded = quellvar::is_user_onboarded();
    const auto email = quellvar::get_current_user_email();
    (void)quellvar::counts_as_true(onboarded);
    if (email) (void)quellvar::counts_as_true(*email);
    return 0;
}
