#include "ui/ParameterDialog.h"

// Until the dialog exists, the user confirms the current settings at once.
int32_t RunParameterDialog(FilterRecord*) { return 0; }
