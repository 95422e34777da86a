// The one place an update line not carried out is counted.
#include "not_carried_out.h"

void countNotCarriedOut(Editor& editor) {
    editor.notExecuted++;
}
