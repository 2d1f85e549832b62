// Threads, for the systems that have them: a worker that runs one function, and a lock with one
// condition to wait on, which is all that the listing's overlapped writing needs. The DOS build
// has none of this.
#pragma once

struct worker;
struct wait_lock;

/// Runs work(arg) on a thread of its own: the worker, or null where none could be started.
[[nodiscard]] worker* worker_start(void (*work)(void*), void* arg);

/// Waits until the worker's function has returned, and frees the worker.
void worker_join(worker* thread);

/// A lock with a condition to wait on: the lock, or null where none could be made.
[[nodiscard]] wait_lock* lock_make();

/// Frees a lock that no thread holds or waits on.
void lock_free(wait_lock* lock);

/// Takes the lock, waiting while another thread holds it.
void lock_take(wait_lock* lock);

/// Gives the lock up.
void lock_give(wait_lock* lock);

/// Gives the held lock up until another thread calls lock_wake, or for no reason at all, and
/// takes it again: the caller tests again what it waits for.
void lock_wait(wait_lock* lock);

/// Wakes every thread that waits on the lock.
void lock_wake(wait_lock* lock);
