#include "platform/library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

namespace vk::platform {

Result<void*> library_function(const char* soname, const char* name) {
    static std::mutex mutex;
    static std::map<std::string, void*> opened;
    void* handle = nullptr;
    {
        std::lock_guard lk(mutex);
        auto it = opened.find(soname);
        if (it == opened.end()) {
            handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                const char* text = ::dlerror();
                return err(text ? text : std::string(soname) + ": cannot be opened");
            }
            opened.emplace(soname, handle);
        } else {
            handle = it->second;
        }
    }
    ::dlerror();
    void* fn = ::dlsym(handle, name);
    if (!fn) {
        const char* text = ::dlerror();
        return err(text ? text : std::string(soname) + ": " + name + " not found");
    }
    return fn;
}

}  // namespace vk::platform
