#pragma once
// The .orvel file: the stand-in's own JSON document of a project (format
// "ORVEL2 project", version 1; outside/orvel/README.md describes it).
//
// Reading checks the whole document (known keys only, texts where texts
// belong, numbers where numbers belong, every layer's material present) and
// fills the project only when all of it is sound. Saving writes a temporary
// file next to the target and renames it over the target.
#include <string>

#include "outside/orvel/project.h"

namespace orvel {

inline constexpr const char* kFileFormat = "ORVEL2 project";
inline constexpr int kFileVersion = 1;
// The largest project file read: far beyond any project of this form (the
// sample holds 8 KB), and small enough that its parsing fits in memory.
inline constexpr unsigned long long kMaxProjectFileBytes = 64ull << 20;

// FALSE with a reason (naming the place in the document) when the text is
// not a sound project; project is left unchanged then.
bool ParseProject(const std::string& text, Project& project, std::string& error);
// The file must be a regular file of at most kMaxProjectFileBytes; a pipe or
// a device is refused without being read.
bool ReadProjectFile(const std::string& path, Project& project, std::string& error);

std::string ProjectToText(const Project& project);
// FALSE with a reason when the file cannot be written; the target is then untouched.
bool SaveProjectFile(const Project& project, const std::string& path, std::string& error);

}  // namespace orvel
