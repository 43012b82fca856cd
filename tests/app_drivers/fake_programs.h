#pragma once
// Small fake outside programs for the cases the stand-ins cannot produce: a
// program that answers an open without giving its project, that gives no
// object or raises where the stand-ins give one, that reports a process id
// not its own, or that cannot be started. While a FakeProgram lives, its
// ProgID is served by the fake (the latest factory of a ProgID wins).
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/factory.h"
#include "platform/classlib/cmdtarget.h"

namespace enginetest {

// What the fake does; read when its members are called.
struct FakeScript {
  enum class Result { Object, NoObject, Raise };

  BOOL openAnswer = TRUE;          // "OpenProjectFile"
  bool projectBeforeOpen = false;  // "ProjectFile" gives a project before any open
  bool projectAfterOpen = false;   // ... and after an open answered TRUE
  LONG reportedProcessId = -1;     // "GetProcessID"; -1: the fake's own instance id
  LONG modelProjectCount = 1;
  Result modelProject = Result::NoObject;  // "ModelProject", "GetWorksheet", "GetLayerDatabase"
  BOOL importAnswer = TRUE;                // "ImportORVELFromFile", "ImportORVELFromIDispatch"
  BOOL scanAnswer = TRUE;                  // "DoScanSubsystem"
  std::vector<std::string> shells;         // the scan's subsystems
  int subsystemWithoutObject = -1;         // "GetScanSubsystem" of this index gives none
  int subsystemRaising = -1;               // ... of this index raises
  int areaWithoutObject = -1;              // "GetAreas" of this index gives none
};

// The script the fake programs follow (one at a time).
FakeScript& Script();

// Member names the fakes were asked for and do not serve, since the last call.
std::vector<std::string> TakeFakeUnknownMembers();

// A fake of progId while it lives. A fake that cannot start fails every
// activation. A fake started by another instance (startedElsewhere) serves
// from that instance, as a program the user started would: activating it
// starts no instance.
class FakeProgram {
 public:
  enum class Kind { Starts, CannotStart, StartedElsewhere };
  FakeProgram(const char* progId, Kind kind = Kind::Starts);
  ~FakeProgram();
  FakeProgram(const FakeProgram&) = delete;
  FakeProgram& operator=(const FakeProgram&) = delete;

  // The instance that serves a fake started elsewhere; 0 otherwise.
  DWORD ServingInstanceId() const;

 private:
  class Factory;
  std::unique_ptr<Factory> m_factory;
  DWORD m_servingInstance = 0;
};

}  // namespace enginetest
