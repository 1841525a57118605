// The component model's types as every part of the runtime sees them.
#ifndef RTM_RTC_H
#define RTM_RTC_H

#include <omniORB4/CORBA.h>

#include <rtm/idl/SDOPackageSkel.h>
#include <rtm/idl/RTCSkel.h>
#include <rtm/idl/DataPortSkel.h>
#include <rtm/idl/OpenRTMSkel.h>

namespace RTC {
// The handle under which a component knows an execution context (0 for its own).
typedef ExecutionContextHandle_t UniqueId;
}  // namespace RTC

#endif
