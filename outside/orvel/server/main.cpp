// The pre/post program's stand-in as a program of its own: serves
// "ORVEL2.Application" on the session bus (see
// platform/automation/activation.h for the switches).
#include "platform/automation/activation.h"

int main(int argc, char** argv) { return AfxRunServerProgram(argc, argv, "ORVEL2.Application"); }
