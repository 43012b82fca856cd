#pragma once
// The spreadsheet stand-in as its users see it: the ProgID it is activated
// by and the record of member names it was asked for and does not serve.
#include <string>
#include <vector>

namespace excel {

inline constexpr const char* kProgId = "Excel.Application";
// The main window's title while no caption is set.
inline constexpr const char* kDefaultCaption = "Calc";
// The largest workbook opened; a larger file, a pipe or a device is refused
// before the spreadsheet reads it.
inline constexpr unsigned long long kMaxWorkbookBytes = 64ull << 20;

// "Object.Member" for every member name a client looked up on one of the
// stand-in's objects that the object does not serve, oldest first, since
// the last call; each is also written to the standard error stream.
std::vector<std::string> TakeUnknownMembers();

}  // namespace excel
