#pragma once
// Hands the process's free memory back to the system. Any thread; cheap enough to call after
// every site.
namespace quendrix {

/** Returns as much unused memory to the system as the allocator can; never fails visibly. */
void TrimWorkingSet();

}  // namespace quendrix
