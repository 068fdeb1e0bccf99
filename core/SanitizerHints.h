#pragma once

// GLib hands work between threads with its own futex-based locks, which ThreadSanitizer
// cannot see. These mark such a hand-off so the sanitizer knows the order. They compile to
// nothing in normal builds.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define ORVANT_HANDOFF_RELEASE(p) __tsan_release(p)
#define ORVANT_HANDOFF_ACQUIRE(p) __tsan_acquire(p)
#else
#define ORVANT_HANDOFF_RELEASE(p) ((void)(p))
#define ORVANT_HANDOFF_ACQUIRE(p) ((void)(p))
#endif
