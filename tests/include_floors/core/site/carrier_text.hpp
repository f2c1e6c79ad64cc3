#pragma once

#include "log/log_line.hpp"
#include "shared/utf8.hpp"
