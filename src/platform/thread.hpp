// Threads, for the systems that have them: a worker that runs one function, and a lock with a
// few conditions to wait on, which is all that the listing's overlapped formatting and writing
// need. The DOS build has none of this.
#pragma once

struct worker;
struct wait_lock;

/// The conditions that each lock has, numbered from 0: each kind of waiter waits on one of its
/// own, so that a wake reaches only the threads that wait for it.
constexpr int lock_conditions = 3;

/// The processors this process may run on, at least 1.
[[nodiscard]] int processor_count();

/// Runs work(arg) on a thread of its own: the worker, or null where none could be started.
[[nodiscard]] worker* worker_start(void (*work)(void*), void* arg);

/// Waits until the worker's function has returned, and frees the worker.
void worker_join(worker* thread);

/// A lock with lock_conditions conditions to wait on: the lock, or null where none could be
/// made.
[[nodiscard]] wait_lock* lock_make();

/// Frees a lock that no thread holds or waits on.
void lock_free(wait_lock* lock);

/// Takes the lock, waiting while another thread holds it.
void lock_take(wait_lock* lock);

/// Gives the lock up.
void lock_give(wait_lock* lock);

/// Gives the held lock up until another thread calls lock_wake for the same condition, or for no
/// reason at all, and takes it again: the caller tests again what it waits for.
void lock_wait(wait_lock* lock, int condition);

/// Wakes every thread that waits on the lock's condition.
void lock_wake(wait_lock* lock, int condition);

/// Wakes one thread that waits on the lock's condition, if one does: where any of them can take
/// what it waits for, and the others would only wake to wait again.
void lock_wake_one(wait_lock* lock, int condition);
