// A shared object that is no in-process server: it lacks DllGetClassObject.
#include "automation/types.h"

AUTOMATION_EXPORT int ActivationTestNoEntry() {
    return 42;
}
