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

std::unique_ptr<CZsProject> ReadZovFile(const CString& path);
void WriteZovFile(const CZsProject& project, const CString& path);
