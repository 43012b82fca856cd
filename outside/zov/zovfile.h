#pragma once
// The stand-in's model file (.zov): a versioned JSON document of the whole
// project (README.md gives the format). Reading builds a new project and
// leaves nothing changed on failure; writing goes through a temporary file
// in the same folder, renamed over the target.
#include <memory>
#include <stdexcept>

#include "platform/classlib/cstring.h"

class CZsProject;

// A file that cannot be read or written; the text says which and why.
class CZsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The version this stand-in writes; it reads this one and older.
constexpr int kZovFileVersion = 1;
// The largest model file read: far beyond any model of this form (the base
// models hold 2 KB), and small enough that its parsing fits in memory.
constexpr unsigned long long kMaxZovFileBytes = 64ull << 20;

// The text of a file the stand-in reads (a model, a pre/post project): a
// regular file of at most kMaxZovFileBytes, never a pipe or a device.
// Throws CZsFileError naming the file and the reason.
std::string ReadZovInputFile(const CString& path);

std::unique_ptr<CZsProject> ReadZovFile(const CString& path);
void WriteZovFile(const CZsProject& project, const CString& path);
