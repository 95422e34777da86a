// The unit tests' own global operator new and delete: while a thread has a
// plan set, its allocations are counted and the one the plan numbers is
// refused (std::bad_alloc, or nullptr from the nothrow forms), so that a test
// can fail every allocation of the standard library in a run in turn, as it
// fails every request of the heap. Other threads, and a thread without a
// plan, allocate as usual.
#pragma once

struct NewFaults {
    long failAt = 0;      // the allocation refused, from 1; 0: none
    long count = 0;       // allocations made while the plan was set
    bool refused = false; // the numbered allocation came and was refused
};

// Sets this thread's plan; nullptr clears it. The plan must outlive the
// setting.
void planNew(NewFaults* plan);
