// Factory functions a program registers with the manager for its component type.
#ifndef RTM_FACTORY_H
#define RTM_FACTORY_H

namespace RTC {
class Manager;
class RTObject_impl;

typedef RTObject_impl* (*RtcNewFunc)(Manager* manager);
typedef void (*RtcDeleteFunc)(RTObject_impl* rtc);

template <class ComponentType>
RTObject_impl* Create(Manager* manager) {
  return new ComponentType(manager);
}

// Deleted as its own type: RTObject_impl is incomplete here, and deleting through a
// pointer to an incomplete type would skip the destructor.
template <class ComponentType>
void Delete(RTObject_impl* rtc) {
  delete static_cast<ComponentType*>(rtc);
}
}  // namespace RTC

#endif
