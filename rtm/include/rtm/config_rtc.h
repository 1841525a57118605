// The version of the component API this runtime offers, for sources that build on more
// than one series of it.
#ifndef RTM_CONFIG_RTC_H
#define RTM_CONFIG_RTC_H

#define RTM_MAJOR_VERSION 1
#define RTM_MINOR_VERSION 1
#define RTM_REVISION_NUMBER 2
#define RTM_VERSION "1.1.2"

#endif
