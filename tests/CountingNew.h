// Replaces the global operator new of the test program whose one source includes this
// header: while the calling thread's qortest::t_countNew is set, each call adds one to
// qortest::g_countedNews. Memory comes from malloc and goes back to free as usual.
// Include it in one source file of a test program only (a second definition of the
// operators fails to link). With QOR_COUNTING_NEW_OFF defined the operators stay the
// program's own (a sanitizer's allocator) and nothing is counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace qortest {
inline thread_local bool t_countNew = false;
inline std::atomic<int64_t> g_countedNews{0};
}  // namespace qortest

#ifndef QOR_COUNTING_NEW_OFF
void* operator new(std::size_t n) {
    if (qortest::t_countNew) ++qortest::g_countedNews;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (qortest::t_countNew) ++qortest::g_countedNews;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (qortest::t_countNew) ++qortest::g_countedNews;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (qortest::t_countNew) ++qortest::g_countedNews;
    return std::malloc(n ? n : 1);
}
// GCC 12 inlines these into a new-expression's clean-up path and then sees free() given
// the result of ::operator new, not knowing that the replacement above allocates with
// malloc: a false -Wmismatched-new-delete. new and delete here pair malloc with free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
