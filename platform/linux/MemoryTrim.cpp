/*
 * Asks the glibc allocator to give free heap memory back to the system.
 */
#include "platform/MemoryTrim.h"

#include <malloc.h>

namespace quendrix {

void TrimWorkingSet() { malloc_trim(0); }

}  // namespace quendrix
