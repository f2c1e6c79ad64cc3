#include "shared/utf8.hpp"
