#include "io/worker_thread.h"

#include <utility>

namespace io {

WorkerThread::~WorkerThread() {
  // What work no one waits for any more threw is dropped: its owner is
  // leaving by a failure of its own.
  if (started_) wait();
}

bool WorkerThread::start(std::function<void()> work, std::size_t stack_bytes) {
  work_ = std::move(work);
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  const bool started = ::pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       ::pthread_create(&thread_, &attributes, &WorkerThread::run, this) == 0;
  ::pthread_attr_destroy(&attributes);
  started_ = started;
  return started;
}

void WorkerThread::join() {
  wait();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkerThread::wait() {
  ::pthread_join(thread_, nullptr);
  started_ = false;
}

void* WorkerThread::run(void* self) {
  auto* worker = static_cast<WorkerThread*>(self);
  // An exception must not leave the thread (that ends the program): it is
  // kept for join(), on the owner's thread.
  try {
    worker->work_();
  } catch (...) {
    worker->failure_ = std::current_exception();
  }
  return nullptr;
}

}  // namespace io
