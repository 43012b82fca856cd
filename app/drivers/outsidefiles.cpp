/*
 * Turns the result of a file check into a text that names the path and, for a file that is too
 * large, its size and the limit.
 */
#include "app/drivers/outsidefiles.h"

#include "lang/textids.h"
#include "platform/classlib/file.h"
#include "platform/system/messages.h"

using namespace velq_text;

BOOL CheckOutsideFile(const char* path, UINT* textId, CString* text) {
  ULONGLONG size = 0;
  switch (CheckInputFile(path, kMaxOutsideFileBytes, &size)) {
    case InputFileStatus::notRegular:
      *textId = IDS_FILE_NOT_REGULAR;
      *text = CString::Formatted(LoadText(IDS_FILE_NOT_REGULAR).GetString(), path);
      return FALSE;
    case InputFileStatus::tooLarge:
      *textId = IDS_FILE_TOO_LARGE;
      *text = CString::Formatted(LoadText(IDS_FILE_TOO_LARGE).GetString(), path, static_cast<unsigned long long>(size),
                                 static_cast<unsigned long long>(kMaxOutsideFileBytes));
      return FALSE;
    // The text id and the text are left untouched here, so a caller may use them only after FALSE.
    default: return TRUE;
  }
}

BOOL CheckOutsideFileTold(const char* path) {
  UINT textId = 0;
  CString text;
  if (CheckOutsideFile(path, &textId, &text)) return TRUE;
  AfxMessageBoxFormatted(textId, text, MB_OK | MB_ICONERROR);
  return FALSE;
}
