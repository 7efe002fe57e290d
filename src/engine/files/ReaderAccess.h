// Turns of the threads that read or write through a source's reader: the disk thread
// reads ahead while the render, the peak thread or an edit may use the same reader.
#pragma once

#include <mutex>

struct AudioReader;

// The lock taken around every call of a reader's reads, writes, length changes and
// flushes (a few readers may share one lock).
std::mutex& ReaderAccess(const AudioReader* reader);
