// The execution context a component owns: one thread that calls the component's callbacks
// one at a time, runs onExecute at the context's rate while the component is active, and
// carries out the state transitions tools request.
#ifndef RTM_PERIODICEXECUTIONCONTEXT_H
#define RTM_PERIODICEXECUTIONCONTEXT_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <rtm/RTC.h>

namespace RTC {
class RTObject_impl;

class PeriodicExecutionContext : public virtual POA_RTC::ExecutionContextService {
 public:
  static const double kDefaultRate;

  PeriodicExecutionContext(RTObject_impl* owner, double rate);
  virtual ~PeriodicExecutionContext();

  // RTC::ExecutionContext
  CORBA::Boolean is_running();
  ReturnCode_t start();
  ReturnCode_t stop();
  CORBA::Double get_rate();
  ReturnCode_t set_rate(CORBA::Double rate);
  ReturnCode_t add_component(LightweightRTObject_ptr comp);
  ReturnCode_t remove_component(LightweightRTObject_ptr comp);
  ReturnCode_t activate_component(LightweightRTObject_ptr comp);
  ReturnCode_t deactivate_component(LightweightRTObject_ptr comp);
  ReturnCode_t reset_component(LightweightRTObject_ptr comp);
  LifeCycleState get_component_state(LightweightRTObject_ptr comp);
  ExecutionKind get_kind();
  // RTC::ExecutionContextService
  ExecutionContextProfile* get_profile();

  void activateObject(PortableServer::POA_ptr poa);
  void deactivateObject();
  ExecutionContextService_ptr getObjRef();

  // Local form of the requests, for the owner itself.
  ReturnCode_t requestActivation();
  ReturnCode_t requestDeactivation();
  ReturnCode_t requestReset();
  LifeCycleState getState();
  bool onContextThread() const;

 private:
  enum Request { kNone, kActivate, kDeactivate, kReset };

  bool isOwner(LightweightRTObject_ptr comp);
  ReturnCode_t request(Request request, LifeCycleState required);
  void run();
  void serveRequest(Request request);
  void enterError();
  std::chrono::steady_clock::duration period() const;

  RTObject_impl* m_owner;
  PortableServer::POA_var m_poa;
  ExecutionContextService_var m_objref;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;    // requests, rate changes, stop
  std::condition_variable m_served;  // a request was carried out
  double m_rate;
  bool m_rateChanged;
  bool m_running;
  bool m_stopRequested;
  Request m_request;
  unsigned long m_servedCount;
  LifeCycleState m_state;
  std::thread m_thread;
  std::thread::id m_threadId;
};
}  // namespace RTC

#endif
