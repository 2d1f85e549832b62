// Threads on Windows: the system's own threads, slim reader/writer locks and condition
// variables, so that the program needs no thread library beside it.
#include "platform/thread.hpp"

#include <cstdlib>
#include <windows.h>

// Runs work on threads and lets them wait for one another. worker_start fills a heap record,
// run_worker reads it on the new thread, and worker_join frees it, so a worker is joined once and
// not used afterwards. State guarded by a wait_lock is read and changed between lock_take and
// lock_give, and lock_wait is called in between.
struct worker {
    HANDLE thread;
    void (*work)(void*);
    void* arg;
};

struct wait_lock {
    SRWLOCK lock;
    CONDITION_VARIABLE conditions[lock_conditions];
};

namespace {

DWORD WINAPI run_worker(LPVOID arg) {
    auto* thread = static_cast<worker*>(arg);
    thread->work(thread->arg);
    return 0;
}

} // namespace

int processor_count() {
    // The processors the process may run on, which its affinity may make fewer than the
    // system's.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // A process with threads in several processor groups gets masks of 0; the system's count below
    // serves then.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        int count = 0;
        // Each step clears the lowest bit set: 1011 becomes 1010, 1000, then 0, which counts
        // three.
        for (; process != 0; process &= process - 1) {
            ++count;
        }
        return count;
    }
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

worker* worker_start(void (*work)(void*), void* arg) {
    auto* thread = static_cast<worker*>(std::malloc(sizeof(worker)));
    if (thread == nullptr) {
        return nullptr;
    }
    // Both are set before CreateThread, as the new thread may read them at once.
    thread->work = work;
    thread->arg = arg;
    thread->thread = CreateThread(nullptr, 0, run_worker, thread, 0, nullptr);
    if (thread->thread == nullptr) {
        std::free(thread);
        return nullptr;
    }
    return thread;
}

void worker_join(worker* thread) {
    (void)WaitForSingleObject(thread->thread, INFINITE);
    (void)CloseHandle(thread->thread);
    std::free(thread);
}

wait_lock* lock_make() {
    auto* lock = static_cast<wait_lock*>(std::malloc(sizeof(wait_lock)));
    if (lock == nullptr) {
        return nullptr;
    }
    InitializeSRWLock(&lock->lock);
    for (CONDITION_VARIABLE& condition : lock->conditions) {
        InitializeConditionVariable(&condition);
    }
    return lock;
}

// Neither needs to be destroyed.
void lock_free(wait_lock* lock) {
    std::free(lock);
}

void lock_take(wait_lock* lock) {
    AcquireSRWLockExclusive(&lock->lock);
}

void lock_give(wait_lock* lock) {
    ReleaseSRWLockExclusive(&lock->lock);
}

// The caller holds the lock: the sleep lets it go and takes it again before returning. A wake can
// come without cause, so the caller tests its state again in a loop.
void lock_wait(wait_lock* lock, int condition) {
    (void)SleepConditionVariableSRW(&lock->conditions[condition], &lock->lock, INFINITE, 0);
}

void lock_wake(wait_lock* lock, int condition) {
    WakeAllConditionVariable(&lock->conditions[condition]);
}

void lock_wake_one(wait_lock* lock, int condition) {
    WakeConditionVariable(&lock->conditions[condition]);
}
