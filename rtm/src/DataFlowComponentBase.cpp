/*
 * Forwards the manager to RTObject_impl and adds nothing; init() is empty.
 */
#include <rtm/DataFlowComponentBase.h>

namespace RTC {
DataFlowComponentBase::DataFlowComponentBase(Manager* manager) : RTObject_impl(manager) {}

DataFlowComponentBase::~DataFlowComponentBase() {}

void DataFlowComponentBase::init() {}
}  // namespace RTC
