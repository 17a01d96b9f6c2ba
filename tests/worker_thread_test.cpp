// The worker thread: what its work throws reaches the owner at join(),
// instead of ending the program on the worker's thread.
#include "io/worker_thread.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

TEST(WorkerThread, JoinThrowsWhatTheWorkThrewOnce) {
  io::WorkerThread worker;
  ASSERT_TRUE(worker.start([] { throw std::bad_alloc(); }));
  EXPECT_THROW(worker.join(), std::bad_alloc);
  EXPECT_FALSE(worker.joinable());

  // Started again, work that returns is joined quietly: the failure went with the first join.
  int done = 0;
  ASSERT_TRUE(worker.start([&done] { done = 1; }));
  EXPECT_NO_THROW(worker.join());
  EXPECT_EQ(done, 1);
}

TEST(WorkerThread, AnOwnerLeavingByItsOwnFailureWaitsAndDropsTheWorkers) {
  EXPECT_THROW(
      {
        io::WorkerThread worker;
        ASSERT_TRUE(worker.start([] { throw std::runtime_error("the worker's"); }));
        throw std::logic_error("the owner's");
      },
      std::logic_error);
}
