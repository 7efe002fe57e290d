// Object fields that the user interface changes while the render thread plays the
// object: volume, pan, width and the two flag words. Both sides go through these
// accessors, so every access is one atomic (relaxed) load or store and a block
// rendered during a change sees either the old or the new value, never a torn one.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/Records.h"

template <class T>
inline T LiveLoad(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <class T>
inline void LiveStore(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
// Sets (on) or clears the bits of a flag word in one atomic step.
inline void LiveSetBits(uint32_t& word, uint32_t bits, bool on) {
    std::atomic_ref<uint32_t> w(word);
    if (on) w.fetch_or(bits, std::memory_order_relaxed);
    else w.fetch_and(~bits, std::memory_order_relaxed);
}
inline void LiveToggleBits(uint32_t& word, uint32_t bits) {
    std::atomic_ref<uint32_t>(word).fetch_xor(bits, std::memory_order_relaxed);
}

inline uint32_t LiveFlags(const PlayListEntry* o) { return LiveLoad(o->ple_Flags); }
inline uint32_t LiveFlags2(const PlayListEntry* o) { return LiveLoad(o->ple_Flags2); }
inline int32_t LiveVolume(const PlayListEntry* o) { return LiveLoad(o->ple_Word3); }
inline int32_t LivePan(const PlayListEntry* o) { return LiveLoad(o->ple_Pan); }
inline float LiveWidth(const PlayListEntry* o) { return LiveLoad(o->ple_StereoWidth); }
