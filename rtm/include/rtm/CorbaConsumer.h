// The required side of a service port: holds the object reference handed over when the
// port is connected (nil before). Every call through it has a deadline
// (serviceport.call_timeout, 3 s by default): a provider that hangs costs the caller a
// CORBA exception after that time, not its thread.
#ifndef RTM_CORBACONSUMER_H
#define RTM_CORBACONSUMER_H

#include <mutex>
#include <vector>

#include <omniORB4/CORBA.h>

namespace RTC {
// Gives calls through the reference the deadline of service-port calls.
void setServiceCallDeadline(CORBA::Object_ptr obj);

class CorbaConsumerBase {
 public:
  CorbaConsumerBase() {}
  CorbaConsumerBase(const CorbaConsumerBase& other)
      : m_objref(CORBA::Object::_duplicate(other.m_objref)) {}
  CorbaConsumerBase& operator=(const CorbaConsumerBase& other) {
    CORBA::Object_ptr copy = CORBA::Object::_duplicate(other.m_objref);
    std::lock_guard<std::mutex> lock(m_mutex);
    replaceLocked(m_objref, copy);
    return *this;
  }
  virtual ~CorbaConsumerBase() {
    for (size_t i = 0; i < m_retired.size(); ++i) {
      CORBA::release(m_retired[i]);
    }
  }

  // False when obj is not of the consumer's interface.
  virtual bool setObject(CORBA::Object_ptr obj) {
    if (CORBA::is_nil(obj)) {
      return false;
    }
    CORBA::Object_ptr copy = CORBA::Object::_duplicate(obj);
    setServiceCallDeadline(copy);
    std::lock_guard<std::mutex> lock(m_mutex);
    replaceLocked(m_objref, copy);
    return true;
  }
  virtual CORBA::Object_ptr getObject() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_objref.in();
  }
  virtual void releaseObject() {
    std::lock_guard<std::mutex> lock(m_mutex);
    replaceLocked(m_objref, CORBA::Object::_nil());
  }

 protected:
  // Connections come and go in the ORB's threads while the component's callbacks call
  // through the pointer they took before; a replaced reference therefore stays alive
  // until the consumer goes.
  template <class Var, class Ptr>
  void replaceLocked(Var& var, Ptr ref) {
    Ptr old = var._retn();
    if (!CORBA::is_nil(old)) {
      m_retired.push_back(old);
    }
    var = ref;
  }

  std::mutex m_mutex;
  CORBA::Object_var m_objref;

 private:
  std::vector<CORBA::Object_ptr> m_retired;
};

template <class ObjectType, typename ObjectTypePtr = typename ObjectType::_ptr_type,
          typename ObjectTypeVar = typename ObjectType::_var_type>
class CorbaConsumer : public CorbaConsumerBase {
 public:
  CorbaConsumer() {}
  CorbaConsumer(const CorbaConsumer& other)
      : CorbaConsumerBase(other), m_var(ObjectType::_duplicate(other.m_var)) {}
  CorbaConsumer& operator=(const CorbaConsumer& other) {
    CorbaConsumerBase::operator=(other);
    ObjectTypePtr copy = ObjectType::_duplicate(other.m_var);
    std::lock_guard<std::mutex> lock(m_mutex);
    replaceLocked(m_var, copy);
    return *this;
  }
  virtual ~CorbaConsumer() {}

  virtual bool setObject(CORBA::Object_ptr obj) {
    if (CORBA::is_nil(obj)) {
      return false;
    }
    ObjectTypeVar narrowed;
    try {
      narrowed = ObjectType::_narrow(obj);
    } catch (const CORBA::SystemException&) {
      return false;
    }
    if (CORBA::is_nil(narrowed)) {
      return false;
    }
    setServiceCallDeadline(obj);
    setServiceCallDeadline(narrowed.in());
    std::lock_guard<std::mutex> lock(m_mutex);
    replaceLocked(m_objref, CORBA::Object::_duplicate(obj));
    replaceLocked(m_var, narrowed._retn());
    return true;
  }

  inline ObjectTypePtr _ptr() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_var.in();
  }
  inline ObjectTypePtr operator->() { return _ptr(); }

  virtual void releaseObject() {
    std::lock_guard<std::mutex> lock(m_mutex);
    replaceLocked(m_objref, CORBA::Object::_nil());
    replaceLocked(m_var, ObjectType::_nil());
  }

 private:
  ObjectTypeVar m_var;
};
}  // namespace RTC

#endif
