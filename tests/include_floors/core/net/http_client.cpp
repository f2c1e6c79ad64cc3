#include "net/http_client.hpp"
#include "service_addresses.hpp"
#include "settings/settings.hpp"
