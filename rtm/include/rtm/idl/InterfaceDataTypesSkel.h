// The camera image types (RTC::CameraImage, RTC::MultiCameraImages).
#ifndef RTM_IDL_INTERFACEDATATYPESSKEL_H
#define RTM_IDL_INTERFACEDATATYPESSKEL_H

#include "InterfaceDataTypes.hh"
#include <rtm/idl/BasicDataTypeSkel.h>

#endif
