#pragma once
// Texts of bands and numbers, the wave mark of subsystem names, and the
// warning box.
#include "platform/classlib/cstring.h"

class CGfxUtil {
 public:
  // The label of a band centre: the nominal frequency for a centre of the
  // computed series, a short decimal text otherwise. Every label parses back
  // as a number.
  static CString GetManipulatedFrequencyString(double frequency);

  // v in scientific notation: with precision above 0 that many digits after
  // the point (at most 17); with 0 or less the shortest text that reads back
  // as exactly v. Not-a-number and infinities give "nan", "inf" and "-inf".
  static void SciFormat(CString& out, double value, int precision);

  // Removes the wave mark (a final "~" and one letter, as in "Plate~B") from
  // name in place and returns a copy of the result.
  static CString RemoveWaveSign(CString& name);

  // A warning box with the text and the given buttons (MB_ flags, 0 for OK);
  // the answer of the box. Boxes carry no caption here, so caption is unused.
  static int WarningBox(const char* text, int type = 0, const char* caption = nullptr);
};
