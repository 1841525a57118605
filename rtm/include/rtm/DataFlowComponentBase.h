// The base of every data-flow component class.
#ifndef RTM_DATAFLOWCOMPONENTBASE_H
#define RTM_DATAFLOWCOMPONENTBASE_H

// Data ports, the manager and consumers come from their own headers, which a component
// includes itself.
#include <rtm/CorbaPort.h>
#include <rtm/RTObject.h>

namespace RTC {
class DataFlowComponentBase : public RTObject_impl {
 public:
  explicit DataFlowComponentBase(Manager* manager);
  virtual ~DataFlowComponentBase();
  void init();
};
}  // namespace RTC

#endif
