/*
 * Checks the status servant through its answers and the console lines it writes, with stdout
 * captured around the call under test.
 */
#include "Creation3DObjResultStatusSVC_impl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Contracts.h"

namespace {

constexpr CORBA::ULong kId = Creation3DObjResultStatusSVC_impl::kCreationIdentifier;

TEST(CreationStatusServant, NewServantAnswersIdleWithItsIdentifier) {
  Creation3DObjResultStatusSVC_impl servant;
  testing::internal::CaptureStdout();
  // The idle status is 0, so the upper half of the answer is empty and the identifier remains.
  EXPECT_EQ(servant.GetCreation3DObjResultStatus(), kId);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Call GetCreation3DObjResultStatus\n");
  EXPECT_LE(kId, contracts::kIdentifierMask);
}

TEST(CreationStatusServant, StoresRequestsUpToThreeAndResetsOnLarger) {
  struct Case {
    CORBA::ULong request;
    std::string line;  // what the request writes
    CORBA::ULong statusAfter;
  };
  // The cases run in order on one servant: 7 has to clear the stored 3, and 0xFFFFFFFF the stored
  // 1.
  const std::vector<Case> cases = {
      {2, "ReqCreation3DObjResultStatus: 2\n", 2},
      {3, "ReqCreation3DObjResultStatus: 3\n", 3},
      {7, "", 0},
      {1, "ReqCreation3DObjResultStatus: 1\n", 1},
      {0xFFFFFFFFu, "", 0},
      {0, "ReqCreation3DObjResultStatus: 0\n", 0},
  };
  Creation3DObjResultStatusSVC_impl servant;
  servant.ReqCreation3DObjResultStatus(2);  // something to reset from
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    testing::internal::CaptureStdout();
    servant.ReqCreation3DObjResultStatus(c.request);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    // Read after the capture has ended, so the line this call writes is not compared with c.line.
    EXPECT_EQ(servant.GetCreation3DObjResultStatus(), contracts::statusAnswer(c.statusAfter, kId));
  }
}

}  // namespace
