#pragma once
// Band lists of a frequency domain: the computed base-10 series (domain types
// 0 to 2) and the user-defined list (domain type 3).
//
// Every computed centre and band edge is a point of one grid,
// 1000 Hz * 10^(n/40); StandardBandFrequency gives it, and nothing else in
// the system computes band frequencies, so that every program that builds
// the same list gets the same doubles to the last bit.
#include <vector>

#include "platform/classlib/archive.h"
#include "platform/classlib/object.h"

// Grid points per decade of the base-10 band series.
constexpr int kBandGridPerDecade = 40;
// The grid points that computed lists and nominal labels cover: 0.1 Hz to 1 MHz.
constexpr int kBandGridLowest = -160;
constexpr int kBandGridHighest = 120;

// The frequency (Hz) of grid point n: 1000 Hz * 10^(n/40), within one unit
// in the last place; decades (n a multiple of 40) are exact.
double StandardBandFrequency(int gridIndex);

// Domain types of the computed lists.
enum : int {
  kDomainThirdOctave = 0,
  kDomainOctave = 1,
  kDomainSixthOctave = 2,
  kDomainUserDefined = 3,
};

// One band: centre and edges in Hz, and its kind (the domain type it came from).
class CFreqInfo {
 public:
  CFreqInfo(double centre, double lower, double upper, unsigned char kind)
      : m_centre(centre), m_lower(lower), m_upper(upper), m_kind(kind) {}

  double GetFreq() const { return m_centre; }
  double GetLowerFreq() const { return m_lower; }
  double GetUpperFreq() const { return m_upper; }
  unsigned char GetKind() const { return m_kind; }

 private:
  double m_centre;
  double m_lower;
  double m_upper;
  unsigned char m_kind;
};

// A computed band list: the bands of the series of `type` whose centres lie
// between start and end, each end widened by a quarter of a band (see the
// folder's README). An unknown type gives an empty list.
class COctaveManager : public CObject {
  DECLARE_DYNAMIC(COctaveManager)

 public:
  COctaveManager(int type, double start, double end);

  virtual unsigned GetFreqCount() const;
  // Band i's centre and edges in Hz; 0 for an index past the end.
  virtual double GetFreq(unsigned i) const;
  virtual double GetLowerFreq(unsigned i) const;
  virtual double GetUpperFreq(unsigned i) const;
  // The type given to the constructor.
  virtual int GetDomainType() const;

 protected:
  // An empty list of that type.
  explicit COctaveManager(int type);

  std::vector<CFreqInfo> m_bands;

 private:
  const CFreqInfo* Band(unsigned i) const;

  int m_type;
};

// A user-defined band list, filled by the caller, with its own archive form.
// Tell it from a computed list by IsKindOf(RUNTIME_CLASS(COctaveManagerEx)).
class COctaveManagerEx : public COctaveManager {
  DECLARE_DYNAMIC(COctaveManagerEx)

 public:
  explicit COctaveManagerEx(int type = kDomainUserDefined);

  // Appends a copy of the band; the caller keeps its own object.
  void AddFreqInfo(const CFreqInfo* band);

  // Writes or reads the whole list. Loading replaces the bands only when the
  // stored list was read completely; otherwise a CArchiveException leaves
  // the list as it was.
  void Serialize(CArchive& ar) override;
};
