// Threads on POSIX systems: pthreads, which the C library gives, so that no C++ run-time
// library is loaded for them.
#include "platform/thread.hpp"

#include <cstdlib>
#include <pthread.h>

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
    pthread_cond_t condition;
};

namespace {

extern "C" void* run_worker(void* arg) {
    auto* thread = static_cast<worker*>(arg);
    thread->work(thread->arg);
    return nullptr;
}

} // namespace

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
    if (pthread_mutex_init(&lock->mutex, nullptr) != 0) {
        std::free(lock);
        return nullptr;
    }
    if (pthread_cond_init(&lock->condition, nullptr) != 0) {
        (void)pthread_mutex_destroy(&lock->mutex);
        std::free(lock);
        return nullptr;
    }
    return lock;
}

void lock_free(wait_lock* lock) {
    (void)pthread_cond_destroy(&lock->condition);
    (void)pthread_mutex_destroy(&lock->mutex);
    std::free(lock);
}

void lock_take(wait_lock* lock) {
    (void)pthread_mutex_lock(&lock->mutex);
}

void lock_give(wait_lock* lock) {
    (void)pthread_mutex_unlock(&lock->mutex);
}

void lock_wait(wait_lock* lock) {
    (void)pthread_cond_wait(&lock->condition, &lock->mutex);
}

void lock_wake(wait_lock* lock) {
    (void)pthread_cond_broadcast(&lock->condition);
}
