// A typed data in port. Received values wait in a buffer of 64 (by default); when it is full
// the newest value overwrites the oldest. read() copies the oldest waiting value into the
// bound variable.
#ifndef RTM_INPORT_H
#define RTM_INPORT_H

#include <deque>
#include <memory>
#include <mutex>

#include <rtm/DataTypeId.h>
#include <rtm/InPortBase.h>

namespace RTC {
template <class DataType>
class InPort : public InPortBase {
 public:
  // The blocking and time-out arguments are accepted for source compatibility; reads and
  // writes never block.
  InPort(const char* name, DataType& value, int bufsize = kDefaultBufferLength,
         bool /*read_block*/ = false, bool /*write_block*/ = false, int /*read_timeout*/ = 0,
         int /*write_timeout*/ = 0)
      : InPortBase(name, dataTypeId<DataType>().c_str()),
        m_value(value),
        m_capacity(bufsize > 0 ? static_cast<size_t>(bufsize) : kDefaultBufferLength) {}
  virtual ~InPort() {}

  const char* name() { return getName(); }

  bool isNew() {
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    return !m_buffer.empty();
  }

  bool isEmpty() {
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    return m_buffer.empty();
  }

  // False (and the variable unchanged) when nothing is waiting.
  bool read() {
    std::unique_ptr<DataType> next;
    {
      std::lock_guard<std::mutex> lock(m_bufferMutex);
      if (!m_buffer.empty()) {
        next = std::move(m_buffer.front());
        m_buffer.pop_front();
      }
    }
    if (!next) {
      notifyBufferEmpty();
      return false;
    }
    m_value = *next;
    return true;
  }

  void operator>>(DataType& rhs) {
    read();
    rhs = m_value;
  }

  size_t clearBuffer() {
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    const size_t dropped = m_buffer.size();
    m_buffer.clear();
    return dropped;
  }

  OpenRTM::PortStatus store(cdrMemoryStream& in, const ConnectorInfo& info) {
    std::unique_ptr<DataType> value(new DataType());
    try {
      *value <<= in;
    } catch (const CORBA::SystemException&) {
      return OpenRTM::PORT_ERROR;
    }
    notifyValue(ON_RECEIVED, info, *value);
    // The listeners below hear of the value after it is stored: keep a copy for them.
    std::unique_ptr<DataType> heard;
    if (listens(ON_BUFFER_FULL) || listens(ON_RECEIVER_FULL) || listens(ON_BUFFER_OVERWRITE) ||
        listens(ON_BUFFER_WRITE)) {
      heard.reset(new DataType(*value));
    }
    bool overwritten = false;
    {
      std::lock_guard<std::mutex> lock(m_bufferMutex);
      if (m_buffer.size() >= m_capacity) {
        m_buffer.pop_front();
        overwritten = true;
      }
      m_buffer.push_back(std::move(value));
    }
    if (heard) {
      if (overwritten) {
        notifyValue(ON_BUFFER_FULL, info, *heard);
        notifyValue(ON_RECEIVER_FULL, info, *heard);
        notifyValue(ON_BUFFER_OVERWRITE, info, *heard);
      }
      notifyValue(ON_BUFFER_WRITE, info, *heard);
    }
    return overwritten ? OpenRTM::BUFFER_FULL : OpenRTM::PORT_OK;
  }

 private:
  void notifyValue(ConnectorDataListenerType type, const ConnectorInfo& info,
                   const DataType& value) {
    if (!listens(type)) {
      return;
    }
    cdrMemoryStream data;
    value >>= data;
    notify(type, info, data);
  }

  DataType& m_value;
  const size_t m_capacity;
  std::mutex m_bufferMutex;
  std::deque<std::unique_ptr<DataType>> m_buffer;
};
}  // namespace RTC

#endif
