/*
 * Keeps one status number, which requests set and polls read back packed with a fixed identifier.
 * A request above the highest status clears it silently.
 */
#include "Creation3DObjResultStatusSVC_impl.h"

#include <algorithm>

#include "common/Console.h"
#include "common/Contracts.h"

using contracts::kHighestStatus;

Creation3DObjResultStatusSVC_impl::Creation3DObjResultStatusSVC_impl()
    : m_status(0), m_identifier(kCreationIdentifier) {}

void Creation3DObjResultStatusSVC_impl::ReqCreation3DObjResultStatus(CORBA::ULong status) {
  if (status > kHighestStatus) {
    m_status = 0;
    return;
  }
  common::ConsoleLine() << "ReqCreation3DObjResultStatus: " << status;
  m_status = status;
}

CORBA::ULong Creation3DObjResultStatusSVC_impl::GetCreation3DObjResultStatus() {
  common::writeLine("Call GetCreation3DObjResultStatus");
  // The explicit type makes the atomic convert to a plain number, read once for this answer.
  const uint32_t status = std::min<uint32_t>(m_status, kHighestStatus);
  return contracts::statusAnswer(status, m_identifier);
}
