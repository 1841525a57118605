// The repository identifier of an IDL data type, as data ports announce it
// ("IDL:RTC/TimedString:1.0").
#ifndef RTM_DATATYPEID_H
#define RTM_DATATYPEID_H

#include <string>

#include <omniORB4/CORBA.h>

// omniORB declares the any operators of generated types in the global namespace; an any
// of a global class brings that namespace into argument-dependent lookup.
struct RtmGlobalAny : CORBA::Any {};

namespace RTC {
template <class DataType>
std::string dataTypeId() {
  RtmGlobalAny any;
  any <<= DataType();
  CORBA::TypeCode_var type = any.type();
  return std::string(type->id());
}
}  // namespace RTC

#endif
