// A test's process calls for tsy: the starts are kept and judged by the plan.
#include "process_plan.h"

#include "test_files.h"

#include <cerrno>

namespace {

EntryRun runPlanned(void* context, std::string_view text) {
    ProcessPlan& plan = *static_cast<ProcessPlan*>(context);
    plan.steps.emplace_back(text); // first: a refused copy then starts nothing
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

void ignorePlanned(void* context, bool ignore) {
    static_cast<ProcessPlan*>(context)->steps.emplace_back(ignore ? "ignore" : "heed");
    SYSTEM_PROCESS_CALLS.ignoreInterrupts(nullptr, ignore);
}

} // namespace

ProcessCalls plannedProcesses(ProcessPlan& plan) {
    ProcessCalls calls = SYSTEM_PROCESS_CALLS;
    calls.context = &plan;
    calls.runEntry = runPlanned;
    calls.ignoreInterrupts = ignorePlanned;
    return calls;
}
