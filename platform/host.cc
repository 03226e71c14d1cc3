/*
 * Forwards each host call through one replaceable table, with the forwarders and the call names
 * generated from the same list.
 */
#include "platform/host.h"

namespace platform {

namespace {

// Only the address is kept, so a table must outlive its use here.
const Host* current = nullptr;

}  // namespace

const Host& host() { return current != nullptr ? *current : native_host(); }

void use_host(const Host* table) { current = table; }

#define VXSWEEP_HOST_NAME(result, name, parameters, arguments) #name,
const char* const HOST_CALL_NAMES[] = {VXSWEEP_HOST_CALLS(VXSWEEP_HOST_NAME)};
#undef VXSWEEP_HOST_NAME
const std::size_t HOST_CALL_COUNT = sizeof HOST_CALL_NAMES / sizeof HOST_CALL_NAMES[0];

// The table is looked up anew on each call, never cached.
#define VXSWEEP_HOST_FORWARDER(result, name, parameters, arguments) \
  result name parameters { return host().name arguments; }
VXSWEEP_HOST_CALLS(VXSWEEP_HOST_FORWARDER)
#undef VXSWEEP_HOST_FORWARDER

}  // namespace platform
