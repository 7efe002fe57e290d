// Opens libSDL2 on first use and fills the function table (see SdlApi.h).
#define QOR_SDL_API_IMPLEMENTATION
#include "platform/win/backend/SdlApi.h"

#include <dlfcn.h>

#include <mutex>

namespace plat::win::sdl {

// Loads SDL2 at run time and publishes its functions in g_api. LoadSdl makes one attempt under a
// mutex and remembers either the success or the reason for failure, so a failed load is not
// retried.
Api g_api;

bool LoadSdl(const char** error) {
    static std::mutex lock;
    static bool loaded = false;
    static const char* failure = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!loaded && !failure) {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            failure = "libSDL2-2.0.so.0 cannot be loaded";
        } else {
            // Filling a local table first keeps g_api entirely empty unless every function was
            // found.
            Api api;
            bool complete = true;
// #name turns the list entry into the symbol to look up, and decltype restores its function type.
#define QOR_SDL_RESOLVE(name)                                                                   \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name));                      \
    if (!api.name) complete = false;
            QOR_SDL_FUNCTIONS(QOR_SDL_RESOLVE)
#undef QOR_SDL_RESOLVE
            if (complete) {
                g_api = api;
                loaded = true;
            } else {
                failure = "libSDL2-2.0.so.0 lacks a function the program calls";
            }
        }
    }
    if (error && failure) *error = failure;
    return loaded;
}

}  // namespace plat::win::sdl
