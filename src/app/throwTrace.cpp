// Records the call stack at every C++ throw, so the crash handler can show where a
// failure came from rather than where it was caught (an event dispatcher, a
// thread's entry point). Only raw return addresses are taken here; turning them
// into names happens in the crash handler.
//
// This file deliberately includes no C++ ABI header: it replaces the runtime's
// __cxa_throw with a wrapper that records the stack and forwards to the original.
#include "callStack.h"

#include <dlfcn.h>
#include <cstdlib>
#include <execinfo.h>
#include <typeinfo>

namespace {
constexpr int maxFrames = 64;
struct ThrowSite {
    void* frames[maxFrames];
    int count = 0;
    void* thrower = nullptr; // return address into the throwing function
};
thread_local ThrowSite t_lastThrow;

using CxaThrow = void (*)(void*, std::type_info*, void (*)(void*));
CxaThrow originalThrow()
{
    static CxaThrow real = reinterpret_cast<CxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return real;
}
} // namespace

extern "C" [[noreturn]] void __cxa_throw(void* exception, std::type_info* type, void (*destructor)(void*))
{
    ThrowSite& site = t_lastThrow;
    site.count = backtrace(site.frames, maxFrames);
    site.thrower = __builtin_return_address(0);
    CxaThrow real = originalThrow();
    if (!real)
        std::abort();
    real(exception, type, destructor);
    __builtin_unreachable();
}

RawStack lastThrowStack()
{
    const ThrowSite& site = t_lastThrow;
    if (site.count <= 1)
        return {};
    // without interceptors frame 0 is the wrapper
    const int first = callerFrame(site.frames, site.count, site.thrower, 1);
    return RawStack(site.frames + first, site.frames + site.count);
}
