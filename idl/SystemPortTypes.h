// The system's own data types, ready for the middleware's port templates: a component unit
// includes this header first, in place of the types' own headers.
//
// The types carry no time stamp (no `tm` member), and their wire format stays as it is.
// The 1.1 series' ports take such types as they are. From the 1.2 series on, every port
// adds a listener that stamps the value at the moment a connection's `timestamp_policy`
// names; for these types that listener leaves the value unchanged.
#pragma once

#include "Rlt2dcdpIF.hh"
#include "Rlt3DShapeIF.hh"
#include "RltObjectIF.hh"
#include "RltSubpixelIF.hh"
#include "RltTrajectData.hh"

#include <rtm/config_rtc.h>

#if RTM_MAJOR_VERSION > 1 || (RTM_MAJOR_VERSION == 1 && RTM_MINOR_VERSION >= 2)
// The middleware's own data types, too, come before its templates.
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/InterfaceDataTypesSkel.h>
#include <rtm/Timestamp.h>

#define SYSTEM_PORT_TYPE_WITHOUT_STAMP(Type)                                                \
  namespace RTC {                                                                           \
  template <>                                                                               \
  inline ConnectorListenerStatus::Enum Timestamp<Type>::operator()(ConnectorInfo&, Type&) { \
    return ConnectorListenerStatus::NO_CHANGE;                                              \
  }                                                                                         \
  }

SYSTEM_PORT_TYPE_WITHOUT_STAMP(::Rlt2dcdpIF::Result2dcdp)
SYSTEM_PORT_TYPE_WITHOUT_STAMP(::Rlt3DShapeIF::Result3DShape)
SYSTEM_PORT_TYPE_WITHOUT_STAMP(::RltObjectIF::ResultObject)
SYSTEM_PORT_TYPE_WITHOUT_STAMP(::RltSubpixelIF::ResultSubpixel)
SYSTEM_PORT_TYPE_WITHOUT_STAMP(::RltTrajectData::ResultTrajectData)

#undef SYSTEM_PORT_TYPE_WITHOUT_STAMP
#endif
