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
    CxaThrow real = originalThrow();
    if (!real)
        std::abort();
    real(exception, type, destructor);
    __builtin_unreachable();
}

RawStack lastThrowStack()
{
    const ThrowSite& site = t_lastThrow;
    // frame 0 is this wrapper
    if (site.count <= 1)
        return {};
    return RawStack(site.frames + 1, site.frames + site.count);
}
