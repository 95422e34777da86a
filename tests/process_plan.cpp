// A test's process calls for tsy: the starts are kept and judged by the plan.
#include "process_plan.h"

#include "test_files.h"

#include <cerrno>

namespace {

EntryRun runPlanned(void* context, std::string_view text) {
    ProcessPlan& plan = *static_cast<ProcessPlan*>(context);
    plan.started.emplace_back(text);
    if (plan.record != nullptr) {
        plan.record->push_back(FileEvent{FileChange::EntryStarted, {}, {}, std::string(text)});
    }
    if (!plan.watchFile.empty()) {
        plan.watched.push_back(readFile(plan.watchFile));
    }
    const long number = static_cast<long>(plan.started.size());
    if (number == plan.shortAt || number == plan.failAt) {
        EntryRun failed = startFailed(number == plan.shortAt ? EAGAIN : ENOENT);
        failed.program = "sh";
        return failed;
    }
    return EntryRun{};
}

} // namespace

ProcessCalls plannedProcesses(ProcessPlan& plan) {
    ProcessCalls calls = SYSTEM_PROCESS_CALLS;
    calls.context = &plan;
    calls.runEntry = runPlanned;
    return calls;
}
