// The required side of a service port: holds the object reference handed over when the
// port is connected (nil before).
#ifndef RTM_CORBACONSUMER_H
#define RTM_CORBACONSUMER_H

#include <omniORB4/CORBA.h>

namespace RTC
{
  class CorbaConsumerBase
  {
  public:
    CorbaConsumerBase() {}
    CorbaConsumerBase(const CorbaConsumerBase& other)
      : m_objref(CORBA::Object::_duplicate(other.m_objref)) {}
    CorbaConsumerBase& operator=(const CorbaConsumerBase& other)
    {
      m_objref = CORBA::Object::_duplicate(other.m_objref);
      return *this;
    }
    virtual ~CorbaConsumerBase() {}

    // False when obj is not of the consumer's interface.
    virtual bool setObject(CORBA::Object_ptr obj)
    {
      if (CORBA::is_nil(obj)) { return false; }
      m_objref = CORBA::Object::_duplicate(obj);
      return true;
    }
    virtual CORBA::Object_ptr getObject() { return m_objref; }
    virtual void releaseObject() { m_objref = CORBA::Object::_nil(); }

  protected:
    CORBA::Object_var m_objref;
  };

  template <class ObjectType,
            typename ObjectTypePtr = typename ObjectType::_ptr_type,
            typename ObjectTypeVar = typename ObjectType::_var_type>
  class CorbaConsumer : public CorbaConsumerBase
  {
  public:
    CorbaConsumer() {}
    CorbaConsumer(const CorbaConsumer& other)
      : CorbaConsumerBase(other), m_var(ObjectType::_duplicate(other.m_var)) {}
    CorbaConsumer& operator=(const CorbaConsumer& other)
    {
      CorbaConsumerBase::operator=(other);
      m_var = ObjectType::_duplicate(other.m_var);
      return *this;
    }
    virtual ~CorbaConsumer() {}

    virtual bool setObject(CORBA::Object_ptr obj)
    {
      if (CORBA::is_nil(obj)) { return false; }
      ObjectTypeVar narrowed;
      try
      {
        narrowed = ObjectType::_narrow(obj);
      }
      catch (const CORBA::SystemException&)
      {
        return false;
      }
      if (CORBA::is_nil(narrowed)) { return false; }
      CorbaConsumerBase::setObject(obj);
      m_var = narrowed;
      return true;
    }

    inline ObjectTypePtr _ptr() { return m_var.in(); }
    inline ObjectTypePtr operator->() { return m_var.in(); }

    virtual void releaseObject()
    {
      CorbaConsumerBase::releaseObject();
      m_var = ObjectType::_nil();
    }

  private:
    ObjectTypeVar m_var;
  };
}

#endif
