#pragma once
// Hand-over marks for the thread sanitizer. Work and results cross between the UI
// thread and the consoles' workers through Qt's event queue, whose locks live in
// Qt's own (uninstrumented) library, so the sanitizer cannot see that the sender
// was done with the data before the receiver touched it. handOver before posting
// and takeOver on arrival, with the same key, make that order visible. Without the
// sanitizer they compile to nothing.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
inline void handOver(const void* key) { __tsan_release(const_cast<void*>(key)); }
inline void takeOver(const void* key) { __tsan_acquire(const_cast<void*>(key)); }
#else
inline void handOver(const void*) {}
inline void takeOver(const void*) {}
#endif
