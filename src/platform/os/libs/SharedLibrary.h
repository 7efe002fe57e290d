// Shared libraries opened on first use. The program links only what every run
// needs; a library of devices, pictures, fonts or codecs is opened by its run-time
// name (the SONAME) when one of its functions is first called, through a table of
// function pointers (see platform/audio/JackApi.h and the others like it).
#pragma once

namespace plat::os {

// Opens the library (once; later calls return the same handle). When it cannot be
// opened the program ends with status 1 and the reason on stderr, as it did when a
// linked library was missing at start.
void* OpenSharedLibrary(const char* soname);
// The address of `name` in the opened library; a missing function ends the program
// the same way.
void* SharedLibraryFunction(void* library, const char* soname, const char* name);
// The same for a library the program can do without (a codec): null when it cannot
// be opened or lacks a function, and the program goes on.
void* TryOpenSharedLibrary(const char* soname);
void* TrySharedLibraryFunction(void* library, const char* name);
// Gives back a handle of TryOpenSharedLibrary: the library is unloaded, its static
// objects destroyed, when no other handle holds it.
void CloseSharedLibrary(void* library);

}  // namespace plat::os

// A table member of the function's own type, and its filling from the library.
#define QOR_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
#define QOR_LIBRARY_TRY_RESOLVE(name) \
    t.name = reinterpret_cast<decltype(t.name)>(::plat::os::TrySharedLibraryFunction(library, #name)); \
    if (!t.name) complete = false;
#define QOR_LIBRARY_RESOLVE(name) \
    t.name = reinterpret_cast<decltype(t.name)>(::plat::os::SharedLibraryFunction(library, soname, #name));
