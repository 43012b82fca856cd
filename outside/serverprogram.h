#pragma once
// The start of a stand-in as a server program: the switches of
// AfxRunServerProgram (platform/automation/activation.h), and
//   --register --inproc  writes the class entry naming this program, served
//                        in-process: a program that has the stand-in loaded
//                        serves the class itself until the entry is switched
//                        to this program (--register alone).
#include <cstring>

#include "platform/automation/activation.h"

inline int RunStandInServer(int argc, char** argv, const char* progId) {
  const int code = AfxRunServerProgram(argc, argv, progId);
  const bool inProcess = argc == 3 && std::strcmp(argv[1], "--register") == 0 && std::strcmp(argv[2], "--inproc") == 0;
  if (code != 0 || !inProcess) return code;
  return AfxSetOutOfProcess(progId, FALSE) ? 0 : 1;
}
