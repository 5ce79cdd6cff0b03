#pragma once
// Shared libraries that the program opens when it first needs them. A library named when the program
// is linked is loaded, with every library it depends on, before the program's first line runs; those
// that only some commands use are opened here instead.
#include "platform/result.h"

namespace vk::platform {

// The address of the function `name` in the shared library whose run-time name is `soname` (for
// example "libcurl.so.4"). The library is opened by the first call that names it and stays open.
// Errors: the dynamic loader's text.
Result<void*> library_function(const char* soname, const char* name);

// The same, stored as the function pointer `slot` (whose type is the function's own).
template <class F>
Status take_library_function(F& slot, const char* soname, const char* name) {
    Result<void*> fn = library_function(soname, name);
    if (!fn) return err(fn.error());
    slot = reinterpret_cast<F>(*fn);
    return {};
}

}  // namespace vk::platform
