/*
 * Treats CORBA name-value lists as small maps, found by linear search on the name. The setters
 * overwrite an entry that exists and append one otherwise, so they add no duplicates; where a list
 * already holds a name twice, the first entry counts. Copying to and from Properties carries
 * strings, and entries of other types are left out.
 */
#include <rtm/NVUtil.h>

namespace NVUtil {
namespace {
int indexOf(const SDOPackage::NVList& nv, const std::string& name) {
  for (CORBA::ULong i = 0; i < nv.length(); ++i) {
    if (name == static_cast<const char*>(nv[i].name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}
}  // namespace

void setAny(SDOPackage::NVList& nv, const std::string& name, const CORBA::Any& value) {
  int index = indexOf(nv, name);
  if (index < 0) {
    index = static_cast<int>(nv.length());
    nv.length(nv.length() + 1);
    nv[index].name = name.c_str();
  }
  nv[index].value = value;
}

void setString(SDOPackage::NVList& nv, const std::string& name, const std::string& value) {
  CORBA::Any any;
  any <<= value.c_str();
  setAny(nv, name, any);
}

void setStringIfAbsent(SDOPackage::NVList& nv, const std::string& name, const std::string& value) {
  if (indexOf(nv, name) < 0) {
    setString(nv, name, value);
  }
}

const CORBA::Any* find(const SDOPackage::NVList& nv, const std::string& name) {
  int index = indexOf(nv, name);
  // The pointer leads into nv: the list owns the value, and the pointer is good only until the
  // list changes or goes away.
  return index < 0 ? 0 : &nv[index].value;
}

bool findString(const SDOPackage::NVList& nv, const std::string& name, std::string& value) {
  const CORBA::Any* any = find(nv, name);
  const char* text = 0;
  if (any == 0 || !(*any >>= text)) {
    return false;
  }
  value = text;
  return true;
}

// A missing entry and one that is not a string both give an empty text; findString tells these
// from a stored empty string.
std::string toString(const SDOPackage::NVList& nv, const std::string& name) {
  std::string value;
  findString(nv, name, value);
  return value;
}

void copyFromProperties(SDOPackage::NVList& nv, const coil::Properties& prop) {
  std::vector<std::string> names = prop.propertyNames();
  for (size_t i = 0; i < names.size(); ++i) {
    setString(nv, names[i], prop.getProperty(names[i]));
  }
}

void copyToProperties(coil::Properties& prop, const SDOPackage::NVList& nv) {
  for (CORBA::ULong i = 0; i < nv.length(); ++i) {
    const char* text = 0;
    if (nv[i].value >>= text) {
      prop.setProperty(static_cast<const char*>(nv[i].name), text);
    }
  }
}
}  // namespace NVUtil
