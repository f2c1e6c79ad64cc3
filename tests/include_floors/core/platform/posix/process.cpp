#include "platform/files.hpp"
#include "platform/posix/fd.hpp"
#include "platform/win32/process_table.hpp"
