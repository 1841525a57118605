/*
 * Checks the two outcomes of createMatcherCore that a test can bring about: refusal with its exact
 * console line, and a silent success with the expected settings.
 */
#include "pairmatcher/MatcherCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace matcher {

namespace {

TEST(MatcherCore, WithoutTheProcessorsInstructionsOnlyThatIsSaid) {
  testing::internal::CaptureStdout();
  // Processor support is an argument, so the refusal can be tested on a machine that does have the
  // instructions.
  const std::unique_ptr<CDP> core = createMatcherCore(false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: The 2DCDP core needs a processor with AVX2 and FMA instructions\n");
  EXPECT_EQ(core, nullptr);
}

TEST(MatcherCore, IsSetUpForTheWorkingPairs) {
  if (!processorRunsCore()) GTEST_SKIP() << "this processor cannot run the core";
  testing::internal::CaptureStdout();
  const std::unique_ptr<CDP> core = createMatcherCore(true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->ForwardStayLimit(), 2);
  EXPECT_EQ(core->BackwardStayLimit(), 2);
  EXPECT_EQ(core->PickCount(), 1);
  EXPECT_EQ(core->WorkBufferBytes(), 0u);  // the work buffers wait for the first run
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // Repeats the default rule for the machine running the test.
  EXPECT_EQ(core->ThreadCount(), std::clamp(cores, 1, 4));
  // A requested count may exceed the default cap of four.
  EXPECT_EQ(createMatcherCore(true, 6)->ThreadCount(), 6);
}

}  // namespace

}  // namespace matcher
