/*
 * Runs one component's callbacks on a thread of its own, at a settable rate. Other threads do not
 * change the component's state themselves: request() leaves a single request in m_request, wakes
 * the thread and waits while run() serves it between cycles. Stops and rate changes reach the loop
 * as flags set under m_mutex and a notify on m_wake; m_served reports back to those who wait. The
 * loop releases m_mutex around the owner's callbacks, so that they may call back into this class.
 * Requests are refused until start() has run.
 */
#include <rtm/PeriodicExecutionContext.h>

#include <cmath>

#include <rtm/RTObject.h>

#include "Log.h"
#include "Servants.h"

namespace RTC {
namespace {
// How long a tool's request waits for the context thread to carry it out.
const std::chrono::seconds kRequestWait(5);
// The period of a rate near zero, whose own period the clock cannot count: a century.
const std::chrono::hours kLongestPeriod(24 * 365 * 100);

bool usableRate(double rate) { return rate > 0.0 && std::isfinite(rate); }
}  // namespace

const double PeriodicExecutionContext::kDefaultRate = 1000.0;

PeriodicExecutionContext::PeriodicExecutionContext(RTObject_impl* owner, double rate)
    : m_owner(owner),
      m_rate(usableRate(rate) ? rate : kDefaultRate),
      m_rateChanged(false),
      m_running(false),
      m_stopRequested(false),
      m_request(kNone),
      m_servedCount(0),
      m_state(INACTIVE_STATE) {}

PeriodicExecutionContext::~PeriodicExecutionContext() { stop(); }

void PeriodicExecutionContext::activateObject(PortableServer::POA_ptr poa) {
  m_poa = PortableServer::POA::_duplicate(poa);
  CORBA::Object_var obj = rtm::activateServant(m_poa, this);
  m_objref = RTC::ExecutionContextService::_narrow(obj);
}

void PeriodicExecutionContext::deactivateObject() { rtm::deactivateServant(m_poa, this); }

ExecutionContextService_ptr PeriodicExecutionContext::getObjRef() {
  return RTC::ExecutionContextService::_duplicate(m_objref);
}

CORBA::Boolean PeriodicExecutionContext::is_running() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running;
}

ReturnCode_t PeriodicExecutionContext::start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running) {
    return PRECONDITION_NOT_MET;
  }
  m_running = true;
  m_stopRequested = false;
  // The mutex stays held until the id is stored, so a request() made from on_startup, which takes
  // the mutex first, already finds the right m_threadId.
  m_thread = std::thread(&PeriodicExecutionContext::run, this);
  m_threadId = m_thread.get_id();
  return RTC_OK;
}

// The first caller sets m_stopRequested and sees the thread off. m_running stays true until the
// thread is joined or detached, so a context that is winding down still counts as running.
ReturnCode_t PeriodicExecutionContext::stop() {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_running) {
      return PRECONDITION_NOT_MET;
    }
    if (m_stopRequested) {
      // Another thread (a tool's stop, the shutdown) is stopping the context: the caller
      // goes on only once no callback runs any more, as after its own stop.
      if (!onContextThread()) {
        m_served.wait(lock, [this] { return !m_running; });
      }
      return PRECONDITION_NOT_MET;
    }
    m_stopRequested = true;
  }
  // The mutex is free here because run() needs it to see the flag and finish; a join with it held
  // would block both threads.
  m_wake.notify_all();
  if (m_thread.joinable()) {
    if (onContextThread()) {
      // A thread cannot join itself: after a stop from a callback, run() finishes once that
      // callback has returned.
      m_thread.detach();
    } else {
      m_thread.join();
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_running = false;
  m_served.notify_all();
  return RTC_OK;
}

CORBA::Double PeriodicExecutionContext::get_rate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_rate;
}

ReturnCode_t PeriodicExecutionContext::set_rate(CORBA::Double rate) {
  if (!usableRate(rate)) {
    return BAD_PARAMETER;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rate = rate;
    m_rateChanged = true;
  }
  m_wake.notify_all();
  return RTC_OK;
}

ReturnCode_t PeriodicExecutionContext::add_component(LightweightRTObject_ptr comp) {
  return isOwner(comp) ? PRECONDITION_NOT_MET : UNSUPPORTED;
}

ReturnCode_t PeriodicExecutionContext::remove_component(LightweightRTObject_ptr comp) {
  return isOwner(comp) ? PRECONDITION_NOT_MET : BAD_PARAMETER;
}

bool PeriodicExecutionContext::isOwner(LightweightRTObject_ptr comp) {
  if (CORBA::is_nil(comp)) {
    return false;
  }
  try {
    RTObject_var owner = m_owner->getObjRef();
    return comp->_is_equivalent(owner);
  } catch (const CORBA::SystemException&) {
    // A reference that cannot be compared counts as foreign, so the caller gets a return code
    // rather than an exception.
    return false;
  }
}

ReturnCode_t PeriodicExecutionContext::activate_component(LightweightRTObject_ptr comp) {
  return isOwner(comp) ? requestActivation() : BAD_PARAMETER;
}

ReturnCode_t PeriodicExecutionContext::deactivate_component(LightweightRTObject_ptr comp) {
  return isOwner(comp) ? requestDeactivation() : BAD_PARAMETER;
}

ReturnCode_t PeriodicExecutionContext::reset_component(LightweightRTObject_ptr comp) {
  return isOwner(comp) ? requestReset() : BAD_PARAMETER;
}

LifeCycleState PeriodicExecutionContext::get_component_state(LightweightRTObject_ptr comp) {
  return isOwner(comp) ? getState() : CREATED_STATE;
}

ExecutionKind PeriodicExecutionContext::get_kind() { return PERIODIC; }

ExecutionContextProfile* PeriodicExecutionContext::get_profile() {
  ExecutionContextProfile_var profile = new ExecutionContextProfile();
  profile->kind = PERIODIC;
  profile->rate = get_rate();
  profile->owner = m_owner->getObjRef();
  profile->participants.length(1);
  profile->participants[0] = m_owner->getObjRef();
  return profile._retn();
}

ReturnCode_t PeriodicExecutionContext::requestActivation() {
  return request(kActivate, INACTIVE_STATE);
}
ReturnCode_t PeriodicExecutionContext::requestDeactivation() {
  return request(kDeactivate, ACTIVE_STATE);
}
ReturnCode_t PeriodicExecutionContext::requestReset() { return request(kReset, ERROR_STATE); }

LifeCycleState PeriodicExecutionContext::getState() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state;
}

bool PeriodicExecutionContext::onContextThread() const {
  return std::this_thread::get_id() == m_threadId;
}

// Accepts one request at a time, and only in the state it applies to. RTC_OK means that it was
// accepted: the wait may also end after five seconds or with the context's stop, and a failed
// callback shows only in getState().
ReturnCode_t PeriodicExecutionContext::request(Request request, LifeCycleState required) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_running || m_stopRequested) {
    return PRECONDITION_NOT_MET;
  }
  if (m_state != required || m_request != kNone) {
    return PRECONDITION_NOT_MET;
  }
  m_request = request;
  // With 4 requests served, the ticket is 5. Waiting for the count rather than for an empty
  // m_request still works when another request has moved in before this thread wakes.
  unsigned long ticket = m_servedCount + 1;
  m_wake.notify_all();
  // A request from the component's own callbacks is carried out after the callback returns.
  if (onContextThread()) {
    return RTC_OK;
  }
  m_served.wait_for(lock, kRequestWait,
                    [this, ticket] { return m_servedCount >= ticket || !m_running; });
  return RTC_OK;
}

std::chrono::steady_clock::duration PeriodicExecutionContext::period() const {
  const std::chrono::duration<double> seconds(1.0 / m_rate);
  // Compared in floating point before the cast, since a huge value would overflow the clock's
  // integer count. A rate of 1000 gives 0.001 s, that is 1 ms.
  if (seconds >= kLongestPeriod) return kLongestPeriod;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(seconds);
}

void PeriodicExecutionContext::enterError() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = ERROR_STATE;
  }
  m_owner->on_aborting(0);
}

void PeriodicExecutionContext::serveRequest(Request request) {
  // The state is read again because it may have changed since request() checked it: a deactivation
  // accepted during on_execute does nothing if that on_execute then fails and leaves ERROR_STATE.
  LifeCycleState state = getState();
  if (request == kActivate && state == INACTIVE_STATE) {
    if (m_owner->on_activated(0) == RTC_OK) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_state = ACTIVE_STATE;
    } else {
      enterError();
    }
  } else if (request == kDeactivate && state == ACTIVE_STATE) {
    if (m_owner->on_deactivated(0) == RTC_OK) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_state = INACTIVE_STATE;
    } else {
      enterError();
    }
  } else if (request == kReset && state == ERROR_STATE) {
    if (m_owner->on_reset(0) == RTC_OK) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_state = INACTIVE_STATE;
    }
  }
}

void PeriodicExecutionContext::run() {
  m_owner->on_startup(0);
  std::unique_lock<std::mutex> lock(m_mutex);
  // Set one period back so that the first cycle is due at once.
  std::chrono::steady_clock::time_point lastStart = std::chrono::steady_clock::now() - period();
  while (!m_stopRequested) {
    if (m_request != kNone) {
      Request request = m_request;
      lock.unlock();
      serveRequest(request);
      lock.lock();
      // Cleared only after the callback, so a request made meanwhile, even by the callback itself,
      // is refused.
      m_request = kNone;
      ++m_servedCount;
      m_served.notify_all();
      continue;
    }
    if (m_rateChanged) {
      // Cleared before the callback, so a set_rate() during it brings another round; several calls
      // before it count as one.
      m_rateChanged = false;
      lock.unlock();
      m_owner->on_rate_changed(0);
      lock.lock();
      continue;
    }
    // Cycles keep their spacing; a context that fell behind by more than a period
    // starts afresh instead of catching up.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point next = lastStart + period();
    if (now < next) {
      m_wake.wait_until(lock, next,
                        [this] { return m_stopRequested || m_request != kNone || m_rateChanged; });
      continue;
    }
    // With a 10 ms period and a cycle due at 110 ms, waking at 112 keeps 110 as the start and 120
    // as the next; waking at 125 is 15 late, so 125 becomes the start and 135 the next.
    lastStart = now - next < period() ? next : now;
    LifeCycleState state = m_state;
    lock.unlock();
    if (state == ACTIVE_STATE) {
      if (m_owner->on_execute(0) != RTC_OK || m_owner->on_state_update(0) != RTC_OK) {
        enterError();
      }
    } else if (state == ERROR_STATE) {
      m_owner->on_error(0);
    }
    lock.lock();
  }
  // A component that is still active at the stop gets on_deactivated before on_shutdown, as with a
  // requested deactivation.
  bool active = m_state == ACTIVE_STATE;
  lock.unlock();
  if (active && m_owner->on_deactivated(0) == RTC_OK) {
    lock.lock();
    m_state = INACTIVE_STATE;
    lock.unlock();
  }
  m_owner->on_shutdown(0);
}
}  // namespace RTC
