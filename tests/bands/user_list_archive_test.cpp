/*
 * Pins down the archived bytes of a user-defined band list and how loading treats good and damaged
 * input. Store and Load run the same Serialize over a memory file, one in each direction, and
 * ExpectSameBands compares the outcome. Each band takes 25 bytes: three little-endian doubles and
 * a kind byte. Loading is all or nothing: success replaces the old bands, failure leaves them as
 * they were.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bands/octave.h"
#include "platform/classlib/archive.h"
#include "platform/classlib/file.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes Store(COctaveManagerEx& list) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  list.Serialize(ar);
  // Closing flushes what the archive still buffers, so it has to come before the contents are
  // taken.
  ar.Close();
  return file.Contents();
}

// An exception from Serialize passes on to the caller. The archive is declared after the file it
// points to, so it is destroyed first.
void Load(COctaveManagerEx& list, const Bytes& bytes) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  list.Serialize(ar);
}

void Add(COctaveManagerEx& list, double centre, double lower, double upper, unsigned char kind = 3) {
  const CFreqInfo band(centre, lower, upper, kind);
  list.AddFreqInfo(&band);
}

// Form byte 1, count 2, then per band centre, lower, upper (doubles) and kind.
const Bytes kGoldenTwoBands = {
    0x01, 0x02, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x59, 0x40,  // 100
    0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x56, 0x40,  // 90
    0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x5B, 0x40,  // 110
    0x03,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x44, 0x8F, 0x40,  // 1000.5
    0x00, 0x00, 0x00, 0x00, 0x00, 0x22, 0x8C, 0x40,  // 900.25
    0x00, 0x00, 0x00, 0x00, 0x80, 0x30, 0x91, 0x40,  // 1100.125
    0x07,
};

// Must match kGoldenTwoBands value for value, including the kinds 3 and 7.
COctaveManagerEx TwoBands() {
  COctaveManagerEx list;
  Add(list, 100, 90, 110, 3);
  Add(list, 1000.5, 900.25, 1100.125, 7);
  return list;
}

// Compares bit patterns, so a NaN equals itself and -0.0 differs from 0.0. The kind is not
// compared here; it shows in the stored bytes.
void ExpectSameBands(const COctaveManager& a, const COctaveManager& b) {
  ASSERT_EQ(a.GetFreqCount(), b.GetFreqCount());
  for (unsigned i = 0; i < a.GetFreqCount(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.GetFreq(i)), std::bit_cast<std::uint64_t>(b.GetFreq(i))) << i;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.GetLowerFreq(i)), std::bit_cast<std::uint64_t>(b.GetLowerFreq(i))) << i;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.GetUpperFreq(i)), std::bit_cast<std::uint64_t>(b.GetUpperFreq(i))) << i;
  }
}

}  // namespace

TEST(UserBandListArchiveTest, StoresTheGoldenBytesAndReadsThemBack) {
  COctaveManagerEx list = TwoBands();
  EXPECT_EQ(Store(list), kGoldenTwoBands);

  COctaveManagerEx loaded;
  Add(loaded, 1, 1, 1);  // loading replaces what was there
  Load(loaded, kGoldenTwoBands);
  ExpectSameBands(loaded, list);
  // The data set takes its start and end from the first and last centre.
  EXPECT_EQ(loaded.GetFreq(0), 100.0);
  EXPECT_EQ(loaded.GetFreq(loaded.GetFreqCount() - 1), 1000.5);
  EXPECT_EQ(loaded.GetDomainType(), kDomainUserDefined);
}

TEST(UserBandListArchiveTest, RoundTripKeepsEveryBitAndLongLists) {
  COctaveManagerEx awkward;
  // These bands are deliberately out of order: edges need not enclose the centre, and storing must
  // not tidy them.
  Add(awkward, 0.1, std::numeric_limits<double>::denorm_min(), -0.0);
  Add(awkward, 1.0 / 3, std::numeric_limits<double>::max(), std::numeric_limits<double>::quiet_NaN());
  Add(awkward, StandardBandFrequency(5), -std::numeric_limits<double>::infinity(), 1e300);
  COctaveManagerEx loaded;
  Load(loaded, Store(awkward));
  ExpectSameBands(loaded, awkward);

  // 70000 bands take the long count form.
  COctaveManagerEx many;
  for (int i = 0; i < 70000; ++i) Add(many, i + 0.5, i, i + 1);
  const Bytes bytes = Store(many);
  // Form byte, 0xFFFF as the marker that a long count follows, the four-byte count, then the
  // bands: 1,750,007 bytes.
  ASSERT_EQ(bytes.size(), 1 + 2 + 4 + 70000 * 25u);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[2], 0xFF);
  COctaveManagerEx manyLoaded;
  Load(manyLoaded, bytes);
  ExpectSameBands(manyLoaded, many);

  // An empty list is valid input and must clear the band already present.
  COctaveManagerEx empty, emptyLoaded;
  Add(emptyLoaded, 5, 4, 6);
  Load(emptyLoaded, Store(empty));
  EXPECT_EQ(emptyLoaded.GetFreqCount(), 0u);
}

TEST(UserBandListArchiveTest, TruncatedOrCorruptedArchivesFailAndKeepTheList) {
  std::vector<Bytes> bad;
  // Tries every proper prefix of the 53 golden bytes, from no bytes at all to one byte short.
  for (size_t length = 0; length < kGoldenTwoBands.size(); ++length)
    bad.emplace_back(kGoldenTwoBands.begin(), kGoldenTwoBands.begin() + static_cast<long>(length));
  Bytes wrongForm = kGoldenTwoBands;
  wrongForm[0] = 2;
  bad.push_back(wrongForm);
  wrongForm[0] = 0;
  bad.push_back(wrongForm);
  Bytes moreBandsThanStored = kGoldenTwoBands;
  // Claims a third band, so the data runs out only after two good ones have been read.
  moreBandsThanStored[1] = 3;
  bad.push_back(moreBandsThanStored);
  // The expected error is CArchiveException, so a huge count must not lead to a failed allocation
  // first.
  bad.push_back({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // four billion bands claimed
  bad.push_back({0x01, 0xFE, 0xFF, 0x00});

  for (const Bytes& bytes : bad) {
    COctaveManagerEx list;
    // This band is the witness: if loading cleared or filled the list before failing, the count or
    // centre below would differ.
    Add(list, 500, 400, 600);
    EXPECT_THROW(Load(list, bytes), CArchiveException) << bytes.size() << " bytes";
    ASSERT_EQ(list.GetFreqCount(), 1u);
    EXPECT_EQ(list.GetFreq(0), 500.0);
  }
}
