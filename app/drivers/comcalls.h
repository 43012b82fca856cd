#pragma once
// What the outside-program wrappers call with: the late-bound call helper
// (datacore/comcall.h, shared with the data core's client wrappers) and the
// handing over of object results (comresult.h).
#include "app/drivers/comresult.h"
#include "datacore/comcall.h"
