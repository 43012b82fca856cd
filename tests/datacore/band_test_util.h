#pragma once
// Helpers of the band-function tests: archive bytes written by hand, object
// archives, clipboard text and text files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "datacore/funcelement.h"
#include "datacore/tabledata.h"
#include "platform/bands/octave.h"
#include "tests/support/test_support.h"

namespace band_test {

using Bytes = std::vector<BYTE>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Archive bytes written field by field, little-endian.
class ByteWriter {
 public:
  Bytes bytes;
  ByteWriter& Byte(BYTE b) {
    bytes.push_back(b);
    return *this;
  }
  ByteWriter& Word(WORD w) { return Byte(static_cast<BYTE>(w)).Byte(static_cast<BYTE>(w >> 8)); }
  ByteWriter& Long(DWORD d) { return Word(static_cast<WORD>(d)).Word(static_cast<WORD>(d >> 16)); }
  ByteWriter& Double(double v) {
    BYTE raw[8];
    std::memcpy(raw, &v, 8);
    bytes.insert(bytes.end(), raw, raw + 8);
    return *this;
  }
  // A string in the archive's length-prefixed form (short strings only).
  ByteWriter& String(const std::string& s) {
    Byte(static_cast<BYTE>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // A class seen for the first time: the new-class tag, schema and name.
  ByteWriter& NewClass(const std::string& name, WORD schema = 101) {
    Word(0xFFFF).Word(schema).Word(static_cast<WORD>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    return *this;
  }
  // The element part and the table-data part of a band function without
  // children or typed values, each behind its schema byte.
  ByteWriter& TableData(const std::string& name, int id) {
    Byte(101).String(name).Long(static_cast<DWORD>(id)).Long(0).Long(0).Long(0);
    return Byte(101).Long(0).Byte(0).Long(0);
  }
  // The function-element part: schema byte, band count, centres.
  ByteWriter& Bands(const std::vector<double>& centres) {
    Byte(101).Long(static_cast<DWORD>(centres.size()));
    for (double c : centres) Double(c);
    return *this;
  }
};

using testing_support::StoreObject;

// Reads one element; it must be of class T.
template <typename T>
std::unique_ptr<T> LoadObject(const Bytes& bytes) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  std::unique_ptr<CObject> object(ar.ReadObject(RUNTIME_CLASS(CMElement)));
  if (!dynamic_cast<T*>(object.get())) ADD_FAILURE() << "not of the expected class";
  return std::unique_ptr<T>(dynamic_cast<T*>(object.release()));
}

// Every cut of the archive fails with an archive exception and no leak.
template <typename T>
void ExpectEveryCutFails(const Bytes& bytes) {
  for (size_t n = 0; n < bytes.size(); ++n) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    EXPECT_THROW(LoadObject<T>(cut), CArchiveException) << "cut at " << n;
  }
  testing_support::TakeMessages();
}

// Every cell text of an element's table (the first pages, rows and columns),
// values written exactly; empty for an element that is no table.
inline std::vector<std::string> CellTexts(const CMElement& element) {
  std::vector<std::string> texts;
  const auto* table = dynamic_cast<const CQxTableData*>(&element);
  if (!table) return texts;
  const unsigned pages = std::min(std::max(table->GetTableIndexCount(), 1u), 8u);
  for (unsigned page = 0; page < pages; ++page)
    for (unsigned r = 0; r < std::min(table->GetTableRowCount(page), 64u); ++r)
      for (unsigned c = 0; c < std::min(table->GetTableColCount(page), 64u); ++c)
        texts.push_back(table->GetTableCellData(r, c, page, 0).str());
  return texts;
}

// An archive with any one byte inverted either fails with an archive
// exception (no other exception, no crash, no leak) or loads an object that
// is whole: stored and loaded again it shows the same table, every value
// exact, and stores the same bytes again.
inline void ExpectEveryCorruptionFailsCleanly(const Bytes& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    Bytes corrupt = bytes;
    corrupt[i] ^= 0xFF;
    CMemFile file(corrupt.data(), corrupt.size());
    CArchive ar(&file, CArchive::load);
    std::unique_ptr<CObject> object;
    try {
      object.reset(ar.ReadObject(RUNTIME_CLASS(CMElement)));
    } catch (CArchiveException&) {
      continue;
    }
    if (!object) continue;  // the null reference
    const auto& element = static_cast<const CMElement&>(*object);
    const Bytes stored = StoreObject(&element);
    try {
      const std::unique_ptr<CMElement> again = LoadObject<CMElement>(stored);
      ASSERT_NE(again, nullptr) << "byte " << i;
      EXPECT_EQ(CellTexts(*again), CellTexts(element)) << "byte " << i << ": loaded again it shows other values";
      EXPECT_EQ(StoreObject(again.get()), stored) << "byte " << i << ": stored again differently";
    } catch (CArchiveException&) {
      ADD_FAILURE() << "byte " << i << ": what loaded cannot be loaded again once stored";
    }
  }
  testing_support::TakeMessages();
}

// The same values, NaN equal to NaN, the sign of zero aside.
inline bool SameValues(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!QfxSameValue(a[i], b[i])) return false;
  return true;
}

// Values that only a full-precision text gives back, with NaN and the infinities.
inline std::vector<double> Awkward(size_t n, unsigned seed = 12345) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-320, 300);
  std::vector<double> values = {0.1,  1.0 / 3, kNaN, -2.0 / 3, 1e-300, 4.9406564584124654e-324, -kInf, kInf,
                                1.7976931348623157e308, 123456789012345678.0, 0.0};
  while (values.size() < n) values.push_back(std::ldexp(mantissa(random), exponent(random)));
  values.resize(n);
  return values;
}

inline void Paste(CQxTableData& table, const std::string& text, CPoint* topLeft) {
  CMemFile file(reinterpret_cast<const BYTE*>(text.data()), text.size());
  CArchive ar(&file, CArchive::load);
  table.PasteFromClipboard(ar, 0, topLeft);
}

inline std::string Copy(const CQxTableData& table, int bHeader, CRect* selection = nullptr) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  table.CopyToClipboard(ar, bHeader, 0, selection);
  ar.Close();
  const Bytes bytes = file.Contents();
  return std::string(bytes.begin(), bytes.end());
}

// A text file in a temporary folder.
class TextFile {
 public:
  std::string Read() const {
    const Bytes bytes = testing_support::ReadFileBytes(m_path);
    return std::string(bytes.begin(), bytes.end());
  }
  void Write(const std::string& text) const { testing_support::WriteFileBytes(m_path, Bytes(text.begin(), text.end())); }

  // Export into the file (replacing it); the function's answer.
  BOOL Export(const CQxFuncElement& function) const {
    CStdioFile file(m_path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
    return function.Export(file);
  }
  // Import from the file as it stands; the function's answer.
  BOOL Import(CQxFuncElement& function) const {
    CStdioFile file(m_path.c_str(), CFile::modeRead | CFile::typeText);
    return function.Import(file);
  }
  const std::string& path() const { return m_path; }

 private:
  testing_support::TempDir m_dir;
  std::string m_path = m_dir.file("function.txt");
};

}  // namespace band_test
