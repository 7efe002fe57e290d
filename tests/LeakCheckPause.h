// Allocations made while a LeakCheckPause lives are not reported as leaks by the
// sanitizer build's leak checker (nothing elsewhere). For memory that code outside
// the program keeps for itself: a plug-in library's own blocks, a driver's buffers.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
namespace qortest {
struct LeakCheckPause {
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
    LeakCheckPause(const LeakCheckPause&) = delete;
    LeakCheckPause& operator=(const LeakCheckPause&) = delete;
};
}  // namespace qortest
#else
namespace qortest {
struct LeakCheckPause {};
}  // namespace qortest
#endif
