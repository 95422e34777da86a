// Gives the memory that a batch of update lines freed back to the system.
//
// The C library keeps freed memory for its next allocations, so a run's
// resident memory would stay at the high-water mark of its largest batch
// while the texts of edited lines pile up beside it. Handing it back after
// each batch keeps the run's peak at what one batch and the edits need.
#pragma once

void returnFreedMemory();
