/*
 * Sets glibc's mmap threshold explicitly, which also stops its automatic adjustment.
 */
#include "LargeAllocations.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepLargeAllocationsMapped()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}
