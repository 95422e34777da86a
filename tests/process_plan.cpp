// A test's process calls for tsy: the starts are kept and judged by the plan.
#include "process_plan.h"

#include "test_files.h"

#include <cerrno>

namespace {

// Takes the place of starting an interpreter: the context pointer carries the plan, each call
// appends its entry there before the outcome is chosen, and plannedProcesses passes on only the
// plan's address, so the plan must outlive the calls.
int runPlanned(void* context, std::string_view text, StartShortage& shortage) {
    ProcessPlan& plan = *static_cast<ProcessPlan*>(context);
    plan.started.emplace_back(text);
    if (plan.record != nullptr) {
        plan.record->push_back(FileEvent{FileChange::EntryStarted, {}, {}, std::string(text)});
    }
    if (!plan.watchFile.empty()) {
        plan.watched.push_back(readFile(plan.watchFile));
    }
    // Counted after the append, so the first start is 1 and a zero in shortAt or failAt matches
    // none.
    const long number = static_cast<long>(plan.started.size());
    if (number == plan.shortAt) {
        shortage = StartShortage{"sh", EAGAIN};
        return START_SHORT_OF_RESOURCES;
    }
    return number == plan.failAt ? NO_INTERPRETER : 0;
}

} // namespace

ProcessCalls plannedProcesses(ProcessPlan& plan) {
    return ProcessCalls{&plan, &runPlanned};
}
