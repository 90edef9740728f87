// The test program's own operator new, which can be made to fail the Nth
// allocation from a moment on, or that one and every later one, as a
// process out of memory does; unarmed, it allocates as the standard one.
#ifndef PLIM_TESTS_FAILING_ALLOCATOR_H_
#define PLIM_TESTS_FAILING_ALLOCATOR_H_

// Fails allocation `at` (from 1) from now on, and where `lasting`, every
// one after it, until the guard goes.  One guard at a time.
class FailingAllocations {
 public:
  FailingAllocations(long at, bool lasting);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // How many allocations were asked for since the guard was made.
  long count() const;
  // Whether allocation `at` was reached, and so failed.
  bool failed() const { return count() >= at_; }

 private:
  long at_;
};

#endif  // PLIM_TESTS_FAILING_ALLOCATOR_H_
