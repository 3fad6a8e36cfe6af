// The automation runtime: values, interfaces, type libraries, registration, activation and
// dispatch, with the platform's names and values.
#pragma once

#include "automation/api.h"
#include "automation/interfaces.h"
#include "automation/types.h"
