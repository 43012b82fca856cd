#include "platform/bands/octave.h"

#include <cmath>

namespace {

// 10^(r/40) for r = 0..39, each the double nearest to the exact value.
constexpr double kGridMantissa[kBandGridPerDecade] = {
    0x1.0000000000000p+0, 0x1.0f2b408bcd790p+0, 0x1.1f3c99f6bc436p+0, 0x1.3041ae9610ad9p+0,
    0x1.4248ef8fc2604p+0, 0x1.5561a91ba8144p+0, 0x1.699c0f7e86e10p+0, 0x1.7f094cca08e1cp+0,
    0x1.95bb8f6d46052p+0, 0x1.adc619a23ad36p+0, 0x1.c73d51c54470ep+0, 0x1.e236d3a47fb60p+0,
    0x1.fec982d5bb8afp+0, 0x1.0e86cf1146c37p+1, 0x1.1e8e6a0d81e85p+1, 0x1.2f892c7034a03p+1,
    0x1.41857e9d4cc5fp+1, 0x1.5492a385bde46p+1, 0x1.68c0c59ab1564p+1, 0x1.7e2104852654fp+1,
    0x1.94c583ada5b53p+1, 0x1.acc179a05da10p+1, 0x1.c629405ab4a3ep+1, 0x1.e112669029782p+1,
    0x1.fd93c1f526de0p+1, 0x1.0de2c14fa8852p+2, 0x1.1de0a3c5ded74p+2, 0x1.2ed11a2e4080bp+2,
    0x1.40c28430012e7p+2, 0x1.53c41b7ad16d8p+2, 0x1.67e600b234626p+2, 0x1.7d39491cce4f2p+2,
    0x1.93d00d2348996p+2, 0x1.abbd77ab18240p+2, 0x1.c515d65a2d66dp+2, 0x1.dfeeaad15b500p+2,
    0x1.fc5ebcec13541p+2, 0x1.0d3f170a79688p+3, 0x1.1d3346dfc466fp+3, 0x1.2e19778c59f74p+3,
};

// Powers of ten that a double holds exactly.
constexpr double kExactPowerOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLargestExactPower = 22;

// A computed series: its centres are every `step`-th grid point from `offset`.
// Edges lie half a band (step / 2 points) on either side of the centre.
struct Series {
  int step;
  int offset;
};

// One-third octave (b = 3) and octave (b = 1) centres fall on 1000 Hz * G^(x/b)
// with G = 10^(3/10); one-sixth octave (b = 6, even) on 1000 Hz * G^((2x+1)/12).
bool FindSeries(int type, Series& series) {
  switch (type) {
    case kDomainThirdOctave: series = {4, 0}; return true;
    case kDomainOctave: series = {12, 0}; return true;
    case kDomainSixthOctave: series = {2, 1}; return true;
    default: return false;
  }
}

int FloorDiv(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The lowest grid point at or above `from` that is a centre of the series.
int FirstCentreFrom(int from, const Series& series) {
  return series.offset + series.step * -FloorDiv(series.offset - from, series.step);
}

}  // namespace

double StandardBandFrequency(int gridIndex) {
  const int decade = FloorDiv(gridIndex, kBandGridPerDecade);
  const double mantissa = kGridMantissa[gridIndex - decade * kBandGridPerDecade];
  const int exponent = decade + 3;  // grid point 0 is 1000 Hz
  if (exponent >= 0 && exponent <= kLargestExactPower) return mantissa * kExactPowerOfTen[exponent];
  if (exponent < 0 && -exponent <= kLargestExactPower) return mantissa / kExactPowerOfTen[-exponent];
  return mantissa * std::pow(10.0, exponent);
}

// ---- COctaveManager ---------------------------------------------------------

IMPLEMENT_DYNAMIC(COctaveManager, CObject)

COctaveManager::COctaveManager(int type) : m_type(type) {}

COctaveManager::COctaveManager(int type, double start, double end) : m_type(type) {
  Series series;
  if (!FindSeries(type, series) || std::isnan(start) || std::isnan(end)) return;
  // Grid positions of start and end, widened by a quarter band so that a
  // nominal frequency, or an exact centre a rounding step away, selects its
  // band. A start of 0 or below reaches the lowest band.
  const double margin = series.step / 4.0;
  const double from = (start > 0 ? kBandGridPerDecade * std::log10(start / 1000.0) : -HUGE_VAL) - margin;
  const double to = (end > 0 ? kBandGridPerDecade * std::log10(end / 1000.0) : -HUGE_VAL) + margin;
  const int half = series.step / 2;
  for (int n = FirstCentreFrom(kBandGridLowest, series); n <= kBandGridHighest; n += series.step) {
    if (n < from || n > to) continue;
    m_bands.emplace_back(StandardBandFrequency(n), StandardBandFrequency(n - half),
                         StandardBandFrequency(n + half), static_cast<unsigned char>(type));
  }
}

unsigned COctaveManager::GetFreqCount() const { return static_cast<unsigned>(m_bands.size()); }

const CFreqInfo* COctaveManager::Band(unsigned i) const { return i < m_bands.size() ? &m_bands[i] : nullptr; }

double COctaveManager::GetFreq(unsigned i) const {
  const CFreqInfo* band = Band(i);
  return band ? band->GetFreq() : 0.0;
}

double COctaveManager::GetLowerFreq(unsigned i) const {
  const CFreqInfo* band = Band(i);
  return band ? band->GetLowerFreq() : 0.0;
}

double COctaveManager::GetUpperFreq(unsigned i) const {
  const CFreqInfo* band = Band(i);
  return band ? band->GetUpperFreq() : 0.0;
}

int COctaveManager::GetDomainType() const { return m_type; }

// ---- COctaveManagerEx -------------------------------------------------------

IMPLEMENT_DYNAMIC(COctaveManagerEx, COctaveManager)

namespace {
// Archive form of a user-defined list: form byte, count, then per band the
// centre, lower and upper edge as doubles and the kind byte.
constexpr BYTE kUserListForm = 1;
constexpr ULONGLONG kStoredBandBytes = 3 * sizeof(double) + 1;
}  // namespace

COctaveManagerEx::COctaveManagerEx(int type) : COctaveManager(type) {}

void COctaveManagerEx::AddFreqInfo(const CFreqInfo* band) {
  if (band) m_bands.push_back(*band);
}

void COctaveManagerEx::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kUserListForm;
    ar.WriteCount(static_cast<DWORD>(m_bands.size()));
    for (const CFreqInfo& band : m_bands)
      ar << band.GetFreq() << band.GetLowerFreq() << band.GetUpperFreq() << static_cast<BYTE>(band.GetKind());
    return;
  }
  BYTE form = 0;
  ar >> form;
  if (form != kUserListForm) AfxThrowArchiveException(CArchiveException::badSchema, "unknown band list form");
  const DWORD count = ar.ReadCount();
  ar.CheckCount(count, kStoredBandBytes);
  std::vector<CFreqInfo> bands;
  bands.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    double centre = 0, lower = 0, upper = 0;
    BYTE kind = 0;
    ar >> centre >> lower >> upper >> kind;
    bands.emplace_back(centre, lower, upper, kind);
  }
  m_bands.swap(bands);
}
