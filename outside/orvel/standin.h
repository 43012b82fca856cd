#pragma once
// The pre/post program's stand-in as its users see it: the ProgID it is
// activated by, its version, the setting that holds its access code, and
// the record of member names it was asked for and does not serve.
#include <string>
#include <vector>

namespace orvel {

inline constexpr const char* kProgId = "ORVEL2.Application";
// "%d.%d.%d build(%d)"
inline constexpr const char* kVersionText = "2.4.1 build(2318)";

// The settings-store value that holds the eight-digit access code the scan
// requires (a text of eight decimal digits).
inline constexpr const char* kSettingsKey = "Software\\Wendmoor\\ORVEL2";
inline constexpr const char* kAccessCodeName = "AccessCode";

// "Object.Member" for every member name a client looked up on one of the
// stand-in's objects that the object does not serve, oldest first, since
// the last call; each is also written to the standard error stream.
std::vector<std::string> TakeUnknownMembers();

}  // namespace orvel
