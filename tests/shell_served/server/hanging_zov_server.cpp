// A modelling program that hangs, for the tests of a quit that cannot wait:
// activated as "ZOV.Application", it never answers the first call on its
// application object (the project it holds), and nothing else either.
#include <unistd.h>

#include "platform/automation/activation.h"
#include "platform/automation/dispmap.h"
#include "platform/automation/factory.h"
#include "platform/classlib/cmdtarget.h"

class CHangingApplication : public CCmdTarget {
  DECLARE_DYNCREATE(CHangingApplication)
  DECLARE_DISPATCH_MAP()
  DECLARE_OLECREATE(CHangingApplication)
 public:
  CHangingApplication() { EnableAutomation(); }

 protected:
  IDispatch* GetProjectFile() {
    for (;;) pause();
  }
  LONG GetProcessID() { return static_cast<LONG>(getpid()); }
};

IMPLEMENT_DYNCREATE(CHangingApplication, CCmdTarget)
IMPLEMENT_OLECREATE(CHangingApplication, "ZOV.Application", 0x5a1e0020, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55,
                    0x55, 0x66, 0x20)

BEGIN_DISPATCH_MAP(CHangingApplication, CCmdTarget)
  DISP_PROPERTY_EX(CHangingApplication, "ProjectFile", GetProjectFile, SetNotSupported, VT_DISPATCH)
  DISP_FUNCTION(CHangingApplication, "GetProcessID", GetProcessID, VT_I4, VTS_NONE)
END_DISPATCH_MAP()

int main(int argc, char** argv) { return AfxRunServerProgram(argc, argv, "ZOV.Application"); }
