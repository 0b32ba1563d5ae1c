#pragma once
// Marks a hand-over of data from one thread to another that Qt orders through its own locks (a
// blocking queued call, a thread pool's queue). Qt 5 is not built with ThreadSanitizer, so those locks
// are invisible to it; these marks tell it the order the lock gives. They cost nothing in other builds.
//   sender:   handover_release(token);  then hand over through Qt
//   receiver: handover_acquire(token);  before touching what was handed over

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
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

} // namespace Noxa
