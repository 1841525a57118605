// The matching core as the matcher component runs it.
#pragma once

#include <memory>

#include "pairmatcher/CDP.h"

namespace matcher {

// Whether this processor has what the core's accumulation is built for (AVX2 and FMA).
bool processorRunsCore();

// The core for 120 x 90 pairs on a blue background (stay limits 2 and 2, one pick) with
// `threads` threads, or with 0 one per processor core up to four. Null after one line:
// "ERROR: The 2DCDP core needs a processor with AVX2 and FMA instructions" when
// processorSupported is false, else "ERROR: m_core2dcdp memory allocation error" when the
// core cannot be created.
std::unique_ptr<CDP> createMatcherCore(bool processorSupported, int threads = 0);

}  // namespace matcher
