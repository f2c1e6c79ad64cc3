#include "app_paths.hpp"
namespace quellvar {
std::filesystem::path program_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }
std::filesystem::path assets_dir() { return "/work/main/assets"; }
}
