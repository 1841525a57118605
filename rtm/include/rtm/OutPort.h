// A typed data out port: write() sends the bound variable (or a given value) to every
// connected in port.
#ifndef RTM_OUTPORT_H
#define RTM_OUTPORT_H

#include <sys/time.h>

#include <rtm/DataTypeId.h>
#include <rtm/OutPortBase.h>

// Sets a value's tm member to the time of day (seconds and nanoseconds since the epoch).
template <class DataType>
void setTimestamp(DataType& data) {
  timeval now;
  ::gettimeofday(&now, 0);
  data.tm.sec = static_cast<CORBA::ULong>(now.tv_sec);
  data.tm.nsec = static_cast<CORBA::ULong>(now.tv_usec) * 1000u;
}

namespace RTC {
template <class DataType>
class OutPort : public OutPortBase {
 public:
  OutPort(const char* name, DataType& value)
      : OutPortBase(name, dataTypeId<DataType>().c_str()), m_value(value) {}
  virtual ~OutPort() {}

  const char* name() { return getName(); }

  // False when the port has no connection or no connection took the value. The value
  // is taken by a non-const reference, as components written for other runtimes expect.
  bool write(DataType& value) {
    const DataType& sent = value;
    return deliver([&sent](cdrMemoryStream& out) { sent >>= out; });
  }
  bool write() { return write(m_value); }
  bool operator<<(DataType& value) { return write(value); }

 private:
  DataType& m_value;
};
}  // namespace RTC

#endif
