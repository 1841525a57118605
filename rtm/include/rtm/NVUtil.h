// Helpers for name/value lists (NVList) whose values are strings in anys.
#ifndef RTM_NVUTIL_H
#define RTM_NVUTIL_H

#include <string>

#include <coil/Properties.h>
#include <rtm/RTC.h>

namespace NVUtil {
// Sets name to a string value, replacing an entry of the same name.
void setString(SDOPackage::NVList& nv, const std::string& name, const std::string& value);
// Appends an entry holding any value (object references, ...), replacing one of the same name.
void setAny(SDOPackage::NVList& nv, const std::string& name, const CORBA::Any& value);
// Appends the string only when name is absent.
void setStringIfAbsent(SDOPackage::NVList& nv, const std::string& name, const std::string& value);
const CORBA::Any* find(const SDOPackage::NVList& nv, const std::string& name);
// The string value of name; false when absent or not a string.
bool findString(const SDOPackage::NVList& nv, const std::string& name, std::string& value);
std::string toString(const SDOPackage::NVList& nv, const std::string& name);

void copyFromProperties(SDOPackage::NVList& nv, const coil::Properties& prop);
// String entries only; others are skipped.
void copyToProperties(coil::Properties& prop, const SDOPackage::NVList& nv);
}  // namespace NVUtil

#endif
