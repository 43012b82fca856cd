#pragma once
// The served members of the project, the case group and the case. Their
// dispatch maps (app/shell/servedmodel.cpp) chain to the element's map; the
// member order of each map is its interface (DISPIDs 1, 2, 3 ... in map
// order; the element's members follow at the next map level).
//
// Index and value errors raise dispatch error 3 (text 11902) with the
// argument position, a flag that cannot be converted error 2 (11901). While
// a run holds the project's cases, every member that would change a case,
// add one or start another run raises error kProjectRunning instead, so that
// a client's call that arrives while the run keeps handling events cannot
// change the data the run's workers use.
#include "app/model/project.h"
#include "platform/classlib/types.h"

namespace velq_served {

enum : WORD {
  // The project is running: its cases cannot be changed (text 7101).
  kProjectRunning = 20,
  // A step of the program is not available in this build.
  kNotAvailable = 21,
  // The result display of a case the call would change is recalculating (text 7109).
  kResultDisplayBusy = 22,
  // The call gave the program a message for the user, and nobody sees the
  // program: the message comes to the caller (its text; its text id as the
  // help context).
  kMessageForCaller = 23,
};

// TRUE while a run of this program is going on, or cases of the project are
// queued for or held by one.
BOOL IsProjectRunning(const CVELQProject* project);
// Raises kProjectRunning when IsProjectRunning.
void RefuseWhileRunning(const CVELQProject* project);
// Before a served change of element: refused while a run holds the cases;
// the result display, when its case is element or lies below it, closes
// first (its engine holds the case), and while it recalculates the change
// is refused with kResultDisplayBusy.
void CheckChange(const CVELQProject* project, const CMElement* element);

}  // namespace velq_served
