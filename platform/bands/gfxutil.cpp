#include "platform/bands/gfxutil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/bands/octave.h"
#include "platform/system/messages.h"

namespace {

// A centre within this relative distance of a grid point is taken as that
// point, so that six-digit texts of exact centres still get nominal labels.
constexpr double kCentreTolerance = 1e-5;

// Nominal one-third-octave frequencies of one decade, times 100 (ISO 266).
constexpr int kNominalMantissa[10] = {100, 125, 160, 200, 250, 315, 400, 500, 630, 800};

// The decimal text of mantissa * 10^exponent, without trailing zeros after the point.
CString DecimalText(long long mantissa, int exponent) {
  std::string digits = std::to_string(mantissa);
  if (exponent >= 0) return CString(digits.append(static_cast<size_t>(exponent), '0'));
  const int point = static_cast<int>(digits.size()) + exponent;
  if (point <= 0)
    digits = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  else
    digits.insert(static_cast<size_t>(point), ".");
  digits.erase(digits.find_last_not_of('0') + 1);
  if (digits.back() == '.') digits.pop_back();
  return CString(std::move(digits));
}

// ISO 266 nominal frequency of one-third-octave band x (x = 0 at 1000 Hz).
CString NominalLabel(int thirdOctave) {
  const int decade = thirdOctave >= 0 ? thirdOctave / 10 : -((-thirdOctave + 9) / 10);
  return DecimalText(kNominalMantissa[thirdOctave - 10 * decade], decade + 1);
}

// The value rounded to three significant digits.
CString ThreeDigitLabel(double value) {
  int exponent = static_cast<int>(std::floor(std::log10(value))) - 2;
  long long mantissa = std::llround(value / std::pow(10.0, exponent));
  if (mantissa >= 1000) {
    mantissa = (mantissa + 5) / 10;
    ++exponent;
  }
  return DecimalText(mantissa, exponent);
}

}  // namespace

CString CGfxUtil::GetManipulatedFrequencyString(double frequency) {
  if (!std::isfinite(frequency)) return "0";
  if (frequency > 0) {
    const double position = kBandGridPerDecade * std::log10(frequency / 1000.0);
    if (position > kBandGridLowest - 1 && position < kBandGridHighest + 1) {
      const int n = static_cast<int>(std::lround(position));
      const double exact = StandardBandFrequency(n);
      const bool onGrid = n >= kBandGridLowest && n <= kBandGridHighest &&
                          std::fabs(frequency - exact) <= kCentreTolerance * frequency;
      // Multiples of 4 are one-third-octave (and octave) centres, odd points
      // one-sixth-octave centres; even points in between are band edges only.
      if (onGrid && n % 4 == 0) return NominalLabel(n / 4);
      if (onGrid && n % 2 != 0) return ThreeDigitLabel(exact);
    }
  }
  return CString::Formatted("%g", frequency);
}

void CGfxUtil::SciFormat(CString& out, double value, int precision) {
  if (std::isnan(value)) {
    out = "nan";
  } else if (std::isinf(value)) {
    out = value > 0 ? "inf" : "-inf";
  } else if (precision > 0) {
    out.Format("%.*e", std::min(precision, 17), value);
  } else {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    out = CString(text, static_cast<int>(result.ptr - text));
  }
}

CString CGfxUtil::RemoveWaveSign(CString& name) {
  const int length = name.GetLength();
  if (length >= 3 && name[length - 2] == '~') {
    const char code = name[length - 1];
    if ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z')) name = name.Left(length - 2);
  }
  return name;
}

int CGfxUtil::WarningBox(const char* text, int type, const char* /*caption*/) {
  const UINT buttons = static_cast<UINT>(type) & ~UINT{0xF0};  // the icon is always the warning
  return AfxMessageBox(text ? text : "", buttons | MB_ICONWARNING);
}
