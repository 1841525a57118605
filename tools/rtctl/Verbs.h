// The verbs of rtctl. Each returns the exit code; failures the operator must read are
// thrown as ToolError.
#pragma once

#include "CommandLine.h"
#include "Session.h"

namespace rtctl {

int runLs(Session& session, const Invocation& invocation);
int runCat(Session& session, const Invocation& invocation);
int runLifecycle(Session& session, const Invocation& invocation);  // act, deact, reset, exit
int runWait(Session& session, const Invocation& invocation);
int runConf(Session& session, const Invocation& invocation);
int runCon(Session& session, const Invocation& invocation);
int runDiscon(Session& session, const Invocation& invocation);
int runInject(Session& session, const Invocation& invocation);
int runPrint(Session& session, const Invocation& invocation);

}  // namespace rtctl
