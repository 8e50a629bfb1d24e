#include "app/MemoryPlatform.h"

// <malloc.h> first: it is what defines __GLIBC__ for the checks below.
#if defined(__linux__)
#include <malloc.h>
#endif

namespace ardel {

void TuneAllocator()
{
#if defined(__GLIBC__)
    // Fixed thresholds switch glibc's raising of them off: blocks from 256 KB
    // are mapped and unmapped on their own. The heap's free top is kept while
    // an exchange runs (up to 64 MB): giving back every megabyte at once made
    // the next replies fault the same pages in again, a tenth of the main
    // thread's time under a flood. ReturnFreedMemory gives it all back when
    // the exchange ends.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

void ReturnFreedMemory()
{
#if defined(__GLIBC__)
    // Also the free pages inside the heap, which the top's trim never reaches.
    malloc_trim(0);
#endif
}

} // namespace ardel
