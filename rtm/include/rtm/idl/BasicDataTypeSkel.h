// The time-stamped basic data types (RTC::Time, TimedShort, TimedString, TimedStringSeq).
#ifndef RTM_IDL_BASICDATATYPESKEL_H
#define RTM_IDL_BASICDATATYPESKEL_H

#include "BasicDataType.hh"

#endif
