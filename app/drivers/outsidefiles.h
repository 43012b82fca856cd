#pragma once
// The files the program hands to the outside programs or copies for them
// (models, pre/post projects, workbooks) are checked before anything opens
// them: a pipe or a device would keep the program that reads it waiting or
// reading for ever, and a file far larger than these formats hold would
// fill its memory, or the disk with its working copy.
#include "platform/classlib/cstring.h"

// Far beyond any model, pre/post project or workbook of these forms.
constexpr ULONGLONG kMaxOutsideFileBytes = 64ull << 20;

// FALSE, with the text id and the text of the reason, when path names
// something other than a regular file or one larger than
// kMaxOutsideFileBytes. A missing file passes: the program that opens it
// says so itself.
BOOL CheckOutsideFile(const char* path, UINT* textId, CString* text);
// The same, with the reason shown as a message.
BOOL CheckOutsideFileTold(const char* path);
