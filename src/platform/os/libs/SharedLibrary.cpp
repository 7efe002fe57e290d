// Opening shared libraries by their run-time names (see SharedLibrary.h).
#include "platform/os/libs/SharedLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace plat::os {

void* OpenSharedLibrary(const char* soname) {
    // dlopen keeps one handle per library and counts the opens: a second call
    // returns the first handle.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        std::fprintf(stderr, "Qor8_E: the library %s cannot be loaded: %s\n", soname, why ? why : "not found");
        std::exit(1);
    }
    return library;
}

void* SharedLibraryFunction(void* library, const char* soname, const char* name) {
    dlerror();
    void* address = dlsym(library, name);
    if (!address) {
        const char* why = dlerror();
        std::fprintf(stderr, "Qor8_E: the library %s lacks the function %s: %s\n", soname, name,
                     why ? why : "not found");
        std::exit(1);
    }
    return address;
}

void* TryOpenSharedLibrary(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

void* TrySharedLibraryFunction(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void CloseSharedLibrary(void* library) {
    if (library) dlclose(library);
}

}  // namespace plat::os
