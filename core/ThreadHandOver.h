// Hand-over marks for ThreadSanitizer. A worker thread that hands its results to the user-interface
// thread by a queued signal is ordered before the receiving slot by Qt's event queue (a lock inside
// Qt). Qt is not built with ThreadSanitizer, which therefore does not see that order and would take
// the slot's reads of what the worker wrote before emitting for a race. The worker marks the
// hand-over just before it emits, the receiver marks the take-over when the queued call arrives;
// both name the same channel object. In other builds the marks are empty.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define PORTAVIA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PORTAVIA_THREAD_SANITIZER 1
#endif
#endif

#ifdef PORTAVIA_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

// On the worker, before it emits to the receiver: everything it did so far is handed over.
inline void MarkHandOver(const void* channel) {
#ifdef PORTAVIA_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(channel));
#else
    (void)channel;
#endif
}

// On the receiver's thread, when a queued call from the worker arrives.
inline void MarkTakeOver(const void* channel) {
#ifdef PORTAVIA_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(channel));
#else
    (void)channel;
#endif
}
