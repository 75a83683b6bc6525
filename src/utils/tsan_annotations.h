#pragma once

// Qt's locking lives in libQt6Core, built without ThreadSanitizer, so TSan does not
// see the ordering Qt gives when work or a result crosses threads through it (a
// QThreadPool start, a queued call). Where our code hands data over that way, the
// sender calls release() and the receiver acquire() on the same address. Nothing
// in other builds.

#if defined(__SANITIZE_THREAD__)
#define AMBREL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define AMBREL_TSAN 1
#endif
#endif

#ifdef AMBREL_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace ambrel::tsan {

inline void release([[maybe_unused]] const void* handover)
{
#ifdef AMBREL_TSAN
    __tsan_release(const_cast<void*>(handover));
#endif
}

inline void acquire([[maybe_unused]] const void* handover)
{
#ifdef AMBREL_TSAN
    __tsan_acquire(const_cast<void*>(handover));
#endif
}

// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK). TSan's clone
// interceptor runs its after-fork steps for the child, which shares the starting
// thread's memory and state: from then on that thread's releases are dropped and its
// accesses unrecorded. What it did before the start is handed over through this
// address instead, released just before the start and acquired where a pool task's
// outcome is received (WorkerSignals).
inline constexpr char child_process_handover = 0;

}  // namespace ambrel::tsan
