// Threads on POSIX systems: pthreads, which the C library gives, so that no C++ run-time
// library is loaded for them.
#include "platform/thread.hpp"

#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

// Each system's build has its own of these two, and never another's.
// cppcheck-suppress ctuOneDefinitionRuleViolation
struct worker {
    pthread_t thread;
    void (*work)(void*);
    void* arg;
};

// cppcheck-suppress ctuOneDefinitionRuleViolation
struct wait_lock {
    pthread_mutex_t mutex;
    pthread_cond_t conditions[lock_conditions];
    int made; // the conditions made
};

namespace {

extern "C" void* run_worker(void* arg) {
    auto* thread = static_cast<worker*>(arg);
    thread->work(thread->arg);
    return nullptr;
}

} // namespace

int processor_count() {
#if defined(__linux__)
    // The processors the process may run on, which a container or taskset may make fewer
    // than those online.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        int count = CPU_COUNT(&allowed);
        return count > 0 ? count : 1;
    }
#endif
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

worker* worker_start(void (*work)(void*), void* arg) {
    auto* thread = static_cast<worker*>(std::malloc(sizeof(worker)));
    if (thread == nullptr) {
        return nullptr;
    }
    thread->work = work;
    thread->arg = arg;
    if (pthread_create(&thread->thread, nullptr, run_worker, thread) != 0) {
        std::free(thread);
        return nullptr;
    }
    return thread;
}

void worker_join(worker* thread) {
    (void)pthread_join(thread->thread, nullptr);
    std::free(thread);
}

wait_lock* lock_make() {
    auto* lock = static_cast<wait_lock*>(std::malloc(sizeof(wait_lock)));
    if (lock == nullptr) {
        return nullptr;
    }
    // Held for a few steps at a time: where the C library offers it, a thread that finds it
    // taken tries again for a moment before it sleeps, which is far cheaper than sleeping.
    pthread_mutexattr_t kind;
    (void)pthread_mutexattr_init(&kind);
#if defined(PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP)
    (void)pthread_mutexattr_settype(&kind, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
    int made = pthread_mutex_init(&lock->mutex, &kind);
    (void)pthread_mutexattr_destroy(&kind);
    if (made != 0) {
        std::free(lock);
        return nullptr;
    }
    for (lock->made = 0; lock->made < lock_conditions; ++lock->made) {
        if (pthread_cond_init(&lock->conditions[lock->made], nullptr) != 0) {
            lock_free(lock);
            return nullptr;
        }
    }
    return lock;
}

void lock_free(wait_lock* lock) {
    for (int made = 0; made < lock->made; ++made) {
        (void)pthread_cond_destroy(&lock->conditions[made]);
    }
    (void)pthread_mutex_destroy(&lock->mutex);
    std::free(lock);
}

void lock_take(wait_lock* lock) {
    (void)pthread_mutex_lock(&lock->mutex);
}

void lock_give(wait_lock* lock) {
    (void)pthread_mutex_unlock(&lock->mutex);
}

void lock_wait(wait_lock* lock, int condition) {
    (void)pthread_cond_wait(&lock->conditions[condition], &lock->mutex);
}

void lock_wake(wait_lock* lock, int condition) {
    (void)pthread_cond_broadcast(&lock->conditions[condition]);
}

void lock_wake_one(wait_lock* lock, int condition) {
    (void)pthread_cond_signal(&lock->conditions[condition]);
}
