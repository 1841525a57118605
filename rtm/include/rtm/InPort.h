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

namespace RTC
{
  template <class DataType>
  class InPort : public InPortBase
  {
  public:
    // The blocking and time-out arguments are accepted for source compatibility; reads and
    // writes never block.
    InPort(const char* name, DataType& value, int bufsize = kDefaultBufferLength,
           bool /*read_block*/ = false, bool /*write_block*/ = false,
           int /*read_timeout*/ = 0, int /*write_timeout*/ = 0)
      : InPortBase(name, dataTypeId<DataType>().c_str()),
        m_value(value),
        m_capacity(bufsize > 0 ? static_cast<size_t>(bufsize) : kDefaultBufferLength)
    {
    }
    virtual ~InPort() {}

    const char* name() { return getName(); }

    bool isNew()
    {
      std::lock_guard<std::mutex> lock(m_bufferMutex);
      return !m_buffer.empty();
    }

    bool isEmpty()
    {
      std::lock_guard<std::mutex> lock(m_bufferMutex);
      return m_buffer.empty();
    }

    // False (and the variable unchanged) when nothing is waiting.
    bool read()
    {
      std::unique_ptr<DataType> next;
      {
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        if (m_buffer.empty()) { return false; }
        next = std::move(m_buffer.front());
        m_buffer.pop_front();
      }
      m_value = *next;
      return true;
    }

    void operator>>(DataType& rhs)
    {
      read();
      rhs = m_value;
    }

    OpenRTM::PortStatus store(cdrMemoryStream& in)
    {
      std::unique_ptr<DataType> value(new DataType());
      try
      {
        *value <<= in;
      }
      catch (const CORBA::SystemException&)
      {
        return OpenRTM::PORT_ERROR;
      }
      std::lock_guard<std::mutex> lock(m_bufferMutex);
      bool overwritten = false;
      if (m_buffer.size() >= m_capacity)
      {
        m_buffer.pop_front();
        overwritten = true;
      }
      m_buffer.push_back(std::move(value));
      return overwritten ? OpenRTM::BUFFER_FULL : OpenRTM::PORT_OK;
    }

  private:
    DataType& m_value;
    const size_t m_capacity;
    std::mutex m_bufferMutex;
    std::deque<std::unique_ptr<DataType> > m_buffer;
  };
}

#endif
