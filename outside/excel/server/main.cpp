// The spreadsheet's stand-in as a program of its own: serves
// "Excel.Application" on the session bus (see
// platform/automation/activation.h for the switches).
#include "outside/excel/standin.h"
#include "platform/automation/activation.h"

int main(int argc, char** argv) { return AfxRunServerProgram(argc, argv, excel::kProgId); }
