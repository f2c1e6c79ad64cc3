#include "log/log_line.hpp"
#include "site/carrier_text.hpp"
