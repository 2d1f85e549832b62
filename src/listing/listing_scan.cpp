// The choice of scan path: the one the build forces, or on x86-64 AVX2 where the processor has
// it and SSE2 where not.
#include "listing/listing_scan.hpp"

#if defined(VORLIST_HAVE_CPU_FEATURE_ACTIVE) && !defined(VORLIST_PORTABLE_SCANS)
#include <sys/platform/x86.h>
#endif

namespace {

#if !defined(VORLIST_PORTABLE_SCANS)
// Whether the processor runs AVX2 and the system saves its registers. Where the C library tells
// what it found of the processor at its start, that is taken: asking the processor again
// (cpuid) has the host of a virtual machine step in at every question.
bool has_avx2() {
#if defined(VORLIST_HAVE_CPU_FEATURE_ACTIVE)
    return CPU_FEATURE_ACTIVE(AVX2);
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#endif
}
#endif

#if defined(VORLIST_SCAN_AUTO)
// Chosen at the first call, as the program has one thread; not a static local, whose guard
// would need the C++ run-time library.
const listing_scan_path* chosen = nullptr;
#endif

} // namespace

const listing_scan_path* const* runnable_scan_paths(std::size_t* count) {
#if defined(VORLIST_PORTABLE_SCANS)
    static const listing_scan_path* const paths[] = {&portable_scan_path};
    *count = 1;
#else
    // The AVX2 path stands last, and counts only where the processor runs it.
    static const listing_scan_path* const paths[] = {&portable_scan_path, &sse2_scan_path,
                                                     &avx2_scan_path};
    *count = has_avx2() ? 3 : 2;
#endif
    return paths;
}

// A forced path is a constant, which the compiler may call straight.
const listing_scan_path& chosen_scan_path() {
#if defined(VORLIST_SCAN_AUTO)
    if (chosen == nullptr) {
        chosen = has_avx2() ? &avx2_scan_path : &sse2_scan_path;
    }
    return *chosen;
#elif defined(VORLIST_SCAN_AVX2)
    return avx2_scan_path;
#elif defined(VORLIST_SCAN_SSE2)
    return sse2_scan_path;
#else
    return portable_scan_path;
#endif
}
