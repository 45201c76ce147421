#pragma once
// Call stacks for the crash handler: capture (cheap, raw addresses), the stack of
// the last exception thrown on this thread, and readable frame texts.
#include <QtGlobal>
#include <string>
#include <vector>

using RawStack = std::vector<void*>;

// The current call stack, without the given number of innermost frames.
RawStack captureStack(int skip = 0);

// Where the last exception on this thread was thrown (empty before the first).
RawStack lastThrowStack();

// One text per frame, innermost first: demangled function and offset, the
// source file and line where debug information has them, and the module.
std::vector<std::string> describeStack(const RawStack& stack);

// The kernel's number of the calling thread (as shown by ps, top and gdb).
quint64 currentThreadNumber();
