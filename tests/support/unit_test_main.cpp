// The main of the unit-test programs. The thread that runs the tests is marked as the
// program's main thread, as the application marks the thread that builds it, so that in
// builds that check the main-thread contracts (CUSPIRA_CHECK_THREADS) a call of a
// main-thread function from any other thread stops the test program with its name.
#include <gtest/gtest.h>

#include "common/main_thread.h"

int main(int argc, char** argv) {
  cuspira::threads::mark_main_thread();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
