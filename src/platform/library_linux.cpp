#include "platform/library.h"

#include <dlfcn.h>

#include <string>

namespace vk::platform {

Result<void*> library_function(const char* soname, const char* name) {
    // A library already open answers with the same handle; none is ever closed.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = ::dlerror();
        return err(text ? text : std::string(soname) + ": cannot be opened");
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
