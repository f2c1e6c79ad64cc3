#include "net/http_client.hpp"
#include "platform/files.hpp"
