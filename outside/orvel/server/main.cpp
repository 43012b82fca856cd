// The pre/post program's stand-in as a program of its own: serves
// "ORVEL2.Application" on the session bus (see outside/serverprogram.h for
// the switches).
#include "outside/serverprogram.h"

int main(int argc, char** argv) { return RunStandInServer(argc, argv, "ORVEL2.Application"); }
