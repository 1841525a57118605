// What a component program checks before it starts working: the execution rates its
// configuration gives and, when the middleware could not start, the reason in one line.
// No middleware here.
#pragma once

#include <string>
#include <vector>

namespace common {

// The lowest execution rate a program takes (Hz): one cycle in about eleven and a half
// days. A rate near zero has a period no clock counts; on some runtimes its cycle then
// never waits and spins.
constexpr double kLowestRate = 1e-6;

// Empty when the text is a usable execution rate (a finite number of Hz, at least
// kLowestRate), else why not ("is no number", ...).
std::string rateRefusal(const std::string& text);
std::string rateRefusal(double rate);

// The reason the middleware gives for not starting, as one line, from the CORBA layer's
// log messages while it started ("omniORB: (0) 2027-01-01 03:44:22.956487: Cannot get the
// address of host bogus."): the messages without their prefixes, up to and with the first
// error (what follows it is its consequence), joined by "; ". Empty without messages.
std::string startFailureReason(const std::vector<std::string>& messages);

}  // namespace common
