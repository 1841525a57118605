// A system profile as rtctl reads it, then the profile written back: what was read writes a
// document that reads again into the same system, and writing that gives the same document.
#include <cstdlib>

#include "RtsProfileXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const rtsprofile::ReadResult read =
      rtsprofile::readProfile(std::string(reinterpret_cast<const char*>(data), size));
  if (!read.profile) return 0;
  const std::string written = rtsprofile::writeProfile(*read.profile);
  const rtsprofile::ReadResult again = rtsprofile::readProfile(written);
  if (!again.profile) std::abort();
  const rtsprofile::Profile& first = *read.profile;
  const rtsprofile::Profile& second = *again.profile;
  if (second.components.size() != first.components.size() ||
      second.dataPortConnectors.size() != first.dataPortConnectors.size() ||
      second.servicePortConnectors.size() != first.servicePortConnectors.size()) {
    std::abort();
  }
  for (size_t k = 0; k < first.components.size(); ++k) {
    if (second.components[k].instanceName != first.components[k].instanceName) std::abort();
  }
  if (rtsprofile::writeProfile(second) != written) std::abort();
  return 0;
}
