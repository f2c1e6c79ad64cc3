#include "shared/errno_text.hpp"

#include <system_error>

namespace quellvar {

std::string errno_text(int error) { return std::generic_category().message(error); }

}  // namespace quellvar
