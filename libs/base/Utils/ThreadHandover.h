#pragma once
// Marks a hand-over of data from one thread to another that Qt orders through its own locks (a
// queued or blocking queued call, a thread pool's queue). Qt 5 is not built with ThreadSanitizer, so
// those locks are invisible to it; these marks tell it the order the lock gives. They cost nothing
// in other builds.
//   sender:   handover_release(token), or hand_over_through_qt(token, post) around the posting
//   receiver: handover_acquire(token) before touching what was handed over

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace Noxa {

inline void handover_release(const void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(token));
#else
    (void)token;
#endif
}

inline void handover_acquire(const void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(token));
#else
    (void)token;
#endif
}

// Runs `post`, which hands a call to another thread through Qt (an emit to a queued connection, a
// blocking queued call). Qt copies the call's arguments or functor on this thread after the release
// and the other thread reads them under Qt's lock: those copies are hidden from the checker, what
// was written before the call is ordered by the token.
template <typename F> void hand_over_through_qt(const void* token, F&& post)
{
    handover_release(token);
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_begin();
#endif
    post();
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_end();
#endif
}

} // namespace Noxa
