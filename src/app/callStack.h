#pragma once
// Call stacks for the crash handler: capture (cheap, raw addresses), the stack of
// the last exception thrown on this thread, and readable frame texts.
#include <QtGlobal>
#include <string>
#include <vector>

using RawStack = std::vector<void*>;

// The current call stack from the caller's frame on, without the given number of
// further innermost frames.
RawStack captureStack(int skip = 0);

// Index of the frame in frames[0, count) that returns to `caller` (a function's
// __builtin_return_address(0)), i.e. the caller's own frame; frames below it
// belong to the unwinder, interceptors (sanitizers wrap backtrace) and the
// capturing function. `fallback` when no frame matches.
int callerFrame(void* const* frames, int count, void* caller, int fallback);

// Where the last exception on this thread was thrown (empty before the first).
RawStack lastThrowStack();

// One text per frame, innermost first: demangled function and offset, the
// source file and line where debug information has them, and the module. Every
// address is taken as a return address (the line looked up is the call's).
std::vector<std::string> describeStack(const RawStack& stack);

// The kernel's number of the calling thread (as shown by ps, top and gdb).
quint64 currentThreadNumber();
