#pragma once
// The application's connections to the outside programs, as the project
// model uses them: the project's band list is read through the modelling
// program and a case's material list through the pre/post program. The
// application installs its connections; without them neither can be read.
#include "app/drivers/comapplication.h"

class IOutsideConnections {
 public:
  // Starts the program when it is not running, sets its visibility and, when
  // path is given and not the project already open, opens that project in
  // it. On failure it shows its message and throws CUserException.
  virtual CZovApplication& ConnectZOV(const char* path, BOOL visible) = 0;
  virtual COrvelApplication& ConnectORVEL(const char* path, BOOL visible) = 0;
  // Ends the modelling program by its instance id.
  virtual void CloseZOV() = 0;

 protected:
  ~IOutsideConnections() = default;
};

// Installs the connections (nullptr: none); returns the ones they replace.
IOutsideConnections* SetOutsideConnections(IOutsideConnections* connections);
IOutsideConnections* GetOutsideConnections();
