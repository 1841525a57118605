// A creation status provider for tests, whose answers the test scripts.
//   In port "Answers" (TimedString): hexadecimal answers separated by blanks, given to the
//   following GetCreation3DObjResultStatus calls in turn; the last one repeats.
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>

// The system's service comes first, then the middleware's types, manager, component base
// and ports.
#include "Creation3DResultStatus.hh"

#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataInPort.h>

#include "common/ComponentMain.h"
#include "common/Console.h"

// clang-format off
static const char* statusprovider_spec[] = {
    "implementation_id", "StatusProvider", "type_name", "StatusProvider", "description",
    "Scripted creation status for tests", "version", "1.0", "vendor", "KJV", "category", "Image",
    "activity_type", "PERIODIC", "kind", "DataFlowComponent", "max_instance", "1", "language", "C++",
    "lang_type", "compile", ""};
// clang-format on

class ScriptedStatus : public virtual POA_Creation3DObjResultStatusServ::Creation3DObjResultStatus,
                       public virtual PortableServer::RefCountServantBase {
 public:
  // Replaces whatever is left of the previous script. "1f 0" queues 31 and then 0; a word that
  // does not start as a hexadecimal number counts as 0, and a blank text empties the queue.
  void setAnswers(const std::string& text) {
    std::deque<CORBA::ULong> answers;
    std::istringstream words(text);
    std::string word;
    while (words >> word)
      answers.push_back(static_cast<CORBA::ULong>(std::strtoul(word.c_str(), nullptr, 16)));
    // Parsing is finished before the lock is taken, so a status call waits only for the
    // assignment.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers = answers;
  }
  void ReqCreation3DObjResultStatus(CORBA::ULong status) override {
    common::ConsoleLine() << "ReqCreation3DObjResultStatus: " << status;
  }
  // Hands out the front answer and drops it unless it is the last: after "1 2" the calls return 1,
  // 2, 2 and so on. Before any script arrives the answer is 0.
  CORBA::ULong GetCreation3DObjResultStatus() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    const CORBA::ULong answer = m_answers.empty() ? 0 : m_answers.front();
    if (m_answers.size() > 1) m_answers.pop_front();
    // Written while the lock is held, so the lines appear in the order in which the answers were
    // given.
    common::writeLine(common::format("Call GetCreation3DObjResultStatus %08x", answer));
    return answer;
  }

 private:
  std::mutex m_mutex;
  std::deque<CORBA::ULong> m_answers;
};

// Joins the two sides of the script: onExecute moves text from the in port into m_status, and the
// service port exposes that same object to callers.
class StatusProvider : public RTC::DataFlowComponentBase {
 public:
  explicit StatusProvider(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager),
        m_AnswersIn("Answers", m_Answers),
        m_StatusPort("Status") {}

  RTC::ReturnCode_t onInitialize() override {
    addInPort("Answers", m_AnswersIn);
    m_StatusPort.registerProvider("Creation3DObjResultStatus",
                                  "Creation3DObjResultStatusServ::Creation3DObjResultStatus",
                                  m_status);
    addPort(m_StatusPort);
    common::writeLine("onInitialize execution");
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId /*ec_id*/) override {
    if (m_AnswersIn.isNew()) {
      m_AnswersIn.read();
      m_status.setAnswers(static_cast<const char*>(m_Answers.data));
      common::writeLine(std::string("answers: ") + static_cast<const char*>(m_Answers.data));
    }
    return RTC::RTC_OK;
  }

 private:
  // Declared before m_AnswersIn, which is bound to it in the constructor; read() puts the received
  // text here.
  RTC::TimedString m_Answers;
  RTC::InPort<RTC::TimedString> m_AnswersIn;
  // Declared before m_StatusPort, so it is destroyed after the port that offers it.
  ScriptedStatus m_status;
  RTC::CorbaPort m_StatusPort;
};

// The factory has to be registered first, because the component is then created by its type name.
static void ModuleInit(RTC::Manager* manager) {
  coil::Properties profile(statusprovider_spec);
  manager->registerFactory(profile, RTC::Create<StatusProvider>, RTC::Delete<StatusProvider>);
  common::createComponentOrAbort(manager, "StatusProvider");
}

int main(int argc, char** argv) { return common::runComponentProgram(argc, argv, ModuleInit); }
