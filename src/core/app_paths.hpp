/*
 * Tells where the running program and its assets folder lie.
 */
#pragma once
#include <filesystem>
namespace quellvar {
std::filesystem::path program_dir();
std::filesystem::path assets_dir();
}
