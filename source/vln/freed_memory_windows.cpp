// Windows' heap gives large freed blocks back to the system by itself.
#include "freed_memory.h"

void returnFreedMemory() {}
