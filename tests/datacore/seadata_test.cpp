/*
 * Tests a data set that combines frequency bands, a table of subsystem names, child elements and
 * per-band connection flags. Small helpers turn name tables and bands into plain vectors, which
 * are compared exactly. Children built on the data set's own table borrow it, so a new table has
 * to be passed through SetSubsystemTable to reach them; flags exist only after
 * CreateConnectionInfo. The same state is then sent through the binary archive and the text
 * format, including damaged input. Language texts and the creation counter are global, so tests
 * that set texts clear them at the end.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "datacore/clffunc.h"
#include "datacore/func.h"
#include "datacore/matfunc.h"
#include "datacore/seadata.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "platform/bands/octave.h"
#include "platform/system/messages.h"
#include "tests/datacore/band_test_util.h"

namespace {

using namespace band_test;

CQxSubsystemTable Names(std::initializer_list<const char*> names) {
  CQxSubsystemTable table;
  for (const char* name : names) table.Add(name);
  return table;
}

std::vector<std::string> Entries(const CQxSubsystemTable& table) {
  std::vector<std::string> entries;
  for (int i = 0; i < table.GetCount(); ++i) entries.push_back(table[i].str());
  return entries;
}

void AddBand(CQxData& data, double centre, double lower, double upper) {
  // Only a user-defined domain has the manager that accepts single bands; for another domain the
  // assertion stops here and adds nothing.
  auto* bands = dynamic_cast<COctaveManagerEx*>(data.GetOctaveManager());
  ASSERT_NE(bands, nullptr);
  const CFreqInfo band(centre, lower, upper, kDomainUserDefined);
  bands->AddFreqInfo(&band);
}

struct Band {
  double centre, lower, upper;
  // Compares the doubles exactly, so a round trip that loses the last digit fails.
  bool operator==(const Band&) const = default;
};

std::vector<Band> Bands(const CQxData& data) {
  std::vector<Band> bands;
  const COctaveManager* m = data.GetOctaveManager();
  for (unsigned i = 0; i < m->GetFreqCount(); ++i) bands.push_back({m->GetFreq(i), m->GetLowerFreq(i), m->GetUpperFreq(i)});
  return bands;
}

// A data set whose flags come from a list: (from, to, band, flag).
class CFlaggedData : public CQxData {
 public:
  using CQxData::CQxData;
  std::vector<std::tuple<const char*, const char*, unsigned, unsigned char>> flags;
  // Counts the rebuilds, so a test can tell whether the flags were made anew.
  int updates = 0;

  // Runs when the data set makes its flags. Names are resolved against the table the flags are
  // made for, and the flag applies from the first name to the second only.
  BOOL UpdateConnectionInfo() override {
    ++updates;
    for (const auto& [from, to, band, flag] : flags) {
      const int i = GetAllSubsystems()->GetIndex(from);
      const int j = GetAllSubsystems()->GetIndex(to);
      // Entries with an unknown name or a band out of range are skipped, so a list may name
      // subsystems that join the table later.
      if (HasConnectionFlag(i, j, band)) ConnectionFlag(i, j, band) = flag;
    }
    return TRUE;
  }
};

std::unique_ptr<CQxData> LoadData(const Bytes& bytes) { return LoadObject<CQxData>(bytes); }

// ---- construction, lookups, flags ---------------------------------------------------------

TEST(SeaDataTest, SerialNumbersDomainAndHooks) {
  CQxData first("A", nullptr, 1, kDomainThirdOctave, 100, 1000);
  CQxData second("B", nullptr, 2, kDomainOctave, 100, 1000);
  EXPECT_EQ(second.GetSerialNumber(), first.GetSerialNumber() + 1);
  // The static counter holds the last number given out, so it equals the serial number of the
  // newest data set.
  EXPECT_EQ(CQxData::GetCreationCount(), second.GetSerialNumber());
  // Third octaves from 100 to 1000 Hz are 100, 125, 160, 200, 250, 315, 400, 500, 630, 800 and
  // 1000; octaves in the same range are 125, 250, 500 and 1000.
  EXPECT_EQ(first.GetFreqCount(), 11u);
  EXPECT_EQ(second.GetFreqCount(), 4u);
  EXPECT_EQ(first.GetFreq(10), 1000);
  EXPECT_EQ(first.GetMergeOrder(), -1);
  EXPECT_FALSE(first.IsMerge());
  first.SetMergeOrder(1);
  EXPECT_TRUE(first.IsMerge());
  EXPECT_EQ(first.GetSubsystemCount(), 0u);
  EXPECT_EQ(first.GetSubsystem(0), "");

  // Switching to user-defined bands replaces the manager with the extendable kind, which starts
  // without bands.
  first.SetFreqInfo(kDomainUserDefined, 0, 0);
  EXPECT_TRUE(first.GetOctaveManager()->IsKindOf(RUNTIME_CLASS(COctaveManagerEx)));
  EXPECT_EQ(first.GetFreqCount(), 0u);

  double values[2];
  // The data set has nothing to extract here: single values return the no-value mark, array
  // versions return a count of 0, and pointer versions return null.
  EXPECT_EQ(first.ExtractClf("a", "b", 0u), CQxData::kNoValue);
  EXPECT_EQ(first.ExtractClf("a", "b", values, 2u), 0);
  EXPECT_EQ(first.ExtractClf("a", "b"), nullptr);
  // Written out as a number, the lowest finite float, so a change of the constant would be
  // noticed.
  EXPECT_EQ(first.ExtractTotalDlf("a", 0u), -3.4028234663852886e+38);
  EXPECT_EQ(first.ExtractIntrinsicDlf("a"), nullptr);
  EXPECT_EQ(first.ExtractModalDensity("a", values, 2u), 0);
  EXPECT_EQ(first.ExtractWaveNumber("a", 1u), CQxData::kNoValue);
  EXPECT_FALSE(first.UpdateAllData(nullptr, 0, nullptr));
}

TEST(SeaDataTest, StandardChildren) {
  // The data set finds these children by name, with %1 and %2 replaced by the subsystem names, so
  // the texts must be set before the lookups below.
  CTextTable::Set(11608, "CLF %1 -> %2");
  CTextTable::Set(11609, "DLF %1");
  CTextTable::Set(11610, "Total DLF %1");
  CQxData data("SEA", nullptr, 1, kDomainOctave, 125, 1000);
  CQxSubsystemTable* table = data.GetSubsystemTable();
  // Discards earlier messages so that the count below starts at zero.
  testing_support::TakeMessages();

  // TRUE asks for a message when the element is missing, FALSE keeps quiet; that is why the two
  // calls leave one message.
  EXPECT_EQ(data.GetEtaMatrix(TRUE), nullptr);
  EXPECT_EQ(data.GetModalDensity(FALSE), nullptr);
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "#11601: SEA");

  // The first element with ID 2 decides: a vector is not the loss-factor matrix.
  auto* vector = new CQxVecFunc("Modal density", table, 4, &data, 2);
  data.AddChild(vector);
  auto* eta = new CQxMatFunc("Eta", table, table, 4, &data, 2);
  data.AddChild(eta);
  EXPECT_EQ(data.GetEtaMatrix(FALSE), nullptr);
  // With the vector renumbered, the matrix is the first element with ID 2, and the vector now
  // answers as modal density under ID 4.
  vector->SetID(4);
  EXPECT_EQ(data.GetEtaMatrix(FALSE), eta);
  EXPECT_EQ(data.GetModalDensity(FALSE), vector);
  EXPECT_EQ(data.GetWaveNumber(TRUE), nullptr);
  EXPECT_EQ(data.GetClfDlfMatrix(TRUE), nullptr);
  // One message for each of the two lookups with TRUE; the FALSE lookups in between added none.
  EXPECT_EQ(testing_support::TakeMessages().size(), 2u);

  auto* clf = new CQxClfFunc("CLF B -> A", "B", "A", 4, &data, 10);
  data.AddChild(clf);
  auto* dlf = new CQxDlfFunc("DLF A", "A", 4, &data, 11);
  data.AddChild(dlf);
  data.AddChild(new CQxDlfFunc("Total DLF A", "A", 4, &data, 12));
  CString from = "A", to = "B";
  // Only B -> A exists. With 0 as the last argument the reverse element is accepted, and the names
  // are swapped to tell the caller which way it runs.
  EXPECT_EQ(data.GetClf(from, to, 0), clf);
  EXPECT_EQ(from, "B");
  EXPECT_EQ(to, "A");
  from = "A", to = "B";
  // With 1 the reverse element is not accepted, and the names stay as passed.
  EXPECT_EQ(data.GetClf(from, to, 1), nullptr);
  EXPECT_EQ(from, "A");
  // An element of the name that is not a coupling loss factor: no reverse lookup.
  data.AddChild(new CQxFunc("CLF A -> B", 4, &data, 13));
  EXPECT_EQ(data.GetClf(from, to, 0), nullptr);
  EXPECT_EQ(from, "A");
  EXPECT_EQ(data.GetIntrinsicDlf("A"), dlf);
  EXPECT_NE(data.GetTotalDlf("A"), nullptr);
  EXPECT_EQ(data.GetTotalDlf("B"), nullptr);
  // The texts are global and would otherwise reach later tests.
  CTextTable::Clear();
}

TEST(SeaDataTest, ConnectionFlags) {
  CQxSubsystemTable all = Names({"Plate", "Cav", "Beam", "Roof"});
  CFlaggedData data("SEA", nullptr, 1, kDomainOctave, 125, 1000);
  // All four flags are in band 0. Beam -> Plate runs towards Plate, and Plate -> Plate is there to
  // show that a subsystem is not listed as its own neighbour.
  data.flags = {{"Plate", "Cav", 0, 0x01}, {"Beam", "Plate", 0, 0x11}, {"Plate", "Roof", 0, 0x10}, {"Plate", "Plate", 0, 1}};
  EXPECT_TRUE(data.CreateConnectionInfo(&all));
  EXPECT_EQ(data.GetAllSubsystems(), &all);

  CQxSubsystemTable out = Names({"stale"});
  // The part from ~ on is ignored in the lookup. 0xFF accepts any connection in either direction,
  // so Beam is listed too; the old entry is dropped and the result follows the order of the table.
  data.GetConnections("Plate~B", &out, 0, 0xFF);
  EXPECT_EQ(Entries(out), (std::vector<std::string>{"Cav", "Beam", "Roof"}));
  // The value is not used as a bit mask: Beam's 0x11 contains the bit 0x01 but is left out.
  data.GetConnections("Plate", &out, 0, 0x01);
  EXPECT_EQ(Entries(out), (std::vector<std::string>{"Cav"}));
  data.GetConnections("Plate", &out, 0, 0x10);
  EXPECT_EQ(Entries(out), (std::vector<std::string>{"Roof"}));
  // Here 0x00 does not mean unconnected: it picks Beam, whose flag is 0x11, and neither Cav (0x01)
  // nor Roof (0x10).
  data.GetConnections("Plate", &out, 0, 0x00);
  EXPECT_EQ(Entries(out), (std::vector<std::string>{"Beam"}));
  // The flags belong to single bands, so band 1 has no connections.
  data.GetConnections("Plate", &out, 1, 0xFF);
  EXPECT_EQ(Entries(out), std::vector<std::string>{});
  data.GetConnections("Nowhere", &out, 0, 0xFF);
  EXPECT_EQ(Entries(out), std::vector<std::string>{});
  out.Add("kept");
  data.GetConnections("Plate", &out, 4, 0xFF);  // beyond the bands: out is left alone
  EXPECT_EQ(Entries(out), std::vector<std::string>{"kept"});

  EXPECT_EQ(data.IsConnected("Beam~E", "Plate", 0), 0x11);
  // Unlike GetConnections, this looks one way only, so the flag from Beam to Plate does not count
  // here.
  EXPECT_EQ(data.IsConnected("Plate", "Beam", 0), 0);
  EXPECT_EQ(data.IsConnected("Plate", "Unknown", 0), 0);
  // The octaves 125 to 1000 Hz give bands 0 to 3, so 4 is one past the end and yields 0.
  EXPECT_EQ(data.IsConnected("Beam", "Plate", 4), 0);

  // The base class fills nothing: every flag is 0.
  CQxData plain("SEA", nullptr, 1, kDomainThirdOctave, 100, 800);
  CQxSubsystemTable three = Names({"A", "B", "C"});
  EXPECT_EQ(plain.GetFreqCount(), 10u);
  // FALSE reports that nothing was filled in; the flags can still be queried, as the loop below
  // does.
  EXPECT_FALSE(plain.CreateConnectionInfo(&three));
  for (unsigned band = 0; band < 10; ++band)
    for (const char* a : {"A", "B", "C"})
      for (const char* b : {"A", "B", "C"}) EXPECT_EQ(plain.IsConnected(a, b, band), 0);
  EXPECT_FALSE(plain.CreateConnectionInfo(nullptr));
  CQxSubsystemTable none;
  EXPECT_FALSE(plain.CreateConnectionInfo(&none));
}

TEST(SeaDataTest, FlagsStayInsideWhatTheyWereMadeFor) {
  // The all-subsystems table grows after the flags were made, and the bands change.
  CQxSubsystemTable all = Names({"A", "B"});
  CFlaggedData data("SEA", nullptr, 1, kDomainOctave, 125, 250);
  data.flags = {{"A", "B", 1, 1}};
  ASSERT_TRUE(data.CreateConnectionInfo(&all));
  // The flags were made for two subsystems, so index 2 lies outside them although the table now
  // knows the name. Both directions must give 0 instead of reading past the flags.
  all.Add("C");
  EXPECT_EQ(data.IsConnected("A", "C", 1), 0);
  EXPECT_EQ(data.IsConnected("C", "A", 1), 0);
  CQxSubsystemTable out;
  data.GetConnections("A", &out, 1, 0xFF);
  EXPECT_EQ(Entries(out), std::vector<std::string>{"B"});
  data.GetConnections("C", &out, 1, 0xFF);
  EXPECT_EQ(Entries(out), std::vector<std::string>{});
  // Changing the bands does not rebuild the flags. Band 1 keeps its value, while band 15 exists in
  // the new domain but not among the two bands the flags were made for.
  data.SetFreqInfo(kDomainThirdOctave, 100, 10000);
  EXPECT_EQ(data.IsConnected("A", "B", 1), 1);
  EXPECT_EQ(data.IsConnected("A", "B", 15), 0);

  // Flags keyed by the data set's own table are made anew when it changes.
  CFlaggedData own("SEA", nullptr, 1, kDomainOctave, 125, 250);
  const CQxSubsystemTable ab = Names({"A", "B"});
  own.SetSubsystemTable(&ab);
  // D is not in the table yet, so the first update skips its entry.
  own.flags = {{"A", "B", 0, 1}, {"D", "A", 0, 1}};
  ASSERT_TRUE(own.CreateConnectionInfo(own.GetSubsystemTable()));
  EXPECT_EQ(own.IsConnected("D", "A", 0), 0);
  const CQxSubsystemTable abcd = Names({"A", "B", "C", "D"});
  own.SetSubsystemTable(&abcd);
  // One update came from CreateConnectionInfo and one from the new table. The earlier
  // SetSubsystemTable call caused none, because no flags existed then.
  EXPECT_EQ(own.updates, 2);
  EXPECT_EQ(own.IsConnected("D", "A", 0), 1);
  EXPECT_EQ(own.IsConnected("A", "B", 0), 1);
}

TEST(SeaDataTest, ChildrenFollowTheSubsystemTable) {
  CQxData data("SEA", nullptr, 1, kDomainOctave, 125, 250);
  const CQxSubsystemTable ab = Names({"A", "B"});
  data.SetSubsystemTable(&ab);
  // The vector and the matrix get this pointer and therefore borrow the table, while the third
  // child brings a table of its own.
  CQxSubsystemTable* table = data.GetSubsystemTable();
  auto* vector = new CQxVecFunc("V", table, 2, &data, 4);
  auto* matrix = new CQxMatFunc("M", table, table, 2, &data, 2);
  auto* owning = new CQxUnfixVecFunc("U", new CQxSubsystemTable(Names({"X"})), 2, &data, 5);
  for (CMElement* child : {static_cast<CMElement*>(vector), static_cast<CMElement*>(matrix), static_cast<CMElement*>(owning)})
    data.AddChild(child);
  // Different non-zero values make it visible below which children were reset.
  vector->SetAllValues(1);
  matrix->SetAllValues(2);
  owning->SetAllValues(3);

  // Same count: the values stay.
  const CQxSubsystemTable cd = Names({"C", "D"});
  data.SetSubsystemTable(&cd);
  // The new names show through the borrowed table without any change to the child.
  EXPECT_EQ(vector->GetSubsystem(1), "D");
  EXPECT_EQ(vector->DataValue(1, 1), 1);
  EXPECT_EQ(matrix->DataValue(1, 1, 1), 2);
  // Another count: the borrowing children take it, with new values.
  const CQxSubsystemTable three = Names({"C", "D", "E"});
  data.SetSubsystemTable(&three);
  EXPECT_EQ(vector->GetSubsystemCount(), 3u);
  EXPECT_EQ(matrix->GetRowSubsystemCount(), 3u);
  EXPECT_EQ(matrix->GetColSubsystemCount(), 3u);
  // Going from two to three subsystems changes the size of the matrix, so the former value 2 is
  // gone and the cells start at 0.
  EXPECT_EQ(matrix->DataValue(1, 2, 2), 0);
  // The child with its own table keeps its name, size and values.
  EXPECT_EQ(owning->GetSubsystemCount(), 1u);
  EXPECT_EQ(owning->GetSubsystem(0), "X");
  EXPECT_EQ(owning->DataValue(1, 0), 3);

  // A table changed in place is handed on by giving it back.
  table->Add("F");
  // Source and target are the same table here, so the names must not be cleared before they are
  // copied.
  data.SetSubsystemTable(table);
  EXPECT_EQ(Entries(*table), (std::vector<std::string>{"C", "D", "E", "F"}));
  EXPECT_EQ(vector->GetSubsystemCount(), 4u);
  CQxSubsystemTable copy;
  data.GetSubsystemTable(&copy);
  EXPECT_EQ(Entries(copy), Entries(*table));
}

// ---- archive ------------------------------------------------------------------------------

TEST(SeaDataArchiveTest, GoldenBytesOfAUserDefinedDataSet) {
  CQxData data("SEA", nullptr, 1, kDomainUserDefined, 0, 0);
  const CQxSubsystemTable names = Names({"Plate~B", "Cav"});
  data.SetSubsystemTable(&names);
  AddBand(data, 100, 89.125093813374562, 112.20184543019634);
  // The lower edge repeats the upper edge of the band before, so the two bands adjoin without a
  // gap.
  AddBand(data, 125, 112.20184543019634, 141.25375446227543);
  data.SetMergeOrder(2);
  data.GetQxStdDataList()->Add(new CQxStdIntData(7, 42));
  // The expected bytes are spelled out one field at a time. A round trip alone would still pass if
  // storing and loading changed together, whereas this fails as soon as the layout does. Serial
  // number and creation time come from the object because they vary from run to run.
  const Bytes bytes = ByteWriter()
                          .NewClass("CQxData")
                          .Byte(101)
                          .String("SEA")
                          .Long(1)
                          .Long(0)
                          .Long(0)
                          .Long(0)
                          .Byte(101)
                          .NewClass("CQxSubsystemTable", 1)
                          .Long(2)
                          .String("Plate~B")
                          .String("Cav")
                          .Long(data.GetSerialNumber())
                          .Long(static_cast<DWORD>(data.GetCreationTime().GetTime()))
                          .Long(2)
                          .Long(3)
                          .Double(0)
                          .Double(0)
                          .Byte(1)
                          .Word(2)
                          .Double(100)
                          .Double(89.125093813374562)
                          .Double(112.20184543019634)
                          .Byte(3)
                          .Double(125)
                          .Double(112.20184543019634)
                          .Double(141.25375446227543)
                          .Byte(3)
                          .Byte(0)
                          .Long(1)
                          .NewClass("CQxStdIntData", 0)
                          .Long(7)
                          .Long(42)
                          .bytes;
  EXPECT_EQ(StoreObject(&data), bytes);

  // A round number far from the serial number in use makes it clear which of the two the loaded
  // object takes.
  CQxData::SetCreationCount(1000);
  const auto loaded = LoadData(bytes);
  EXPECT_EQ(loaded->GetSerialNumber(), data.GetSerialNumber());
  EXPECT_EQ(loaded->GetCreationTime(), data.GetCreationTime());
  EXPECT_EQ(loaded->GetMergeOrder(), 2);
  EXPECT_EQ(loaded->GetFreqDomainType(), kDomainUserDefined);
  // The stored start and end are both 0, so 100 and 125 can come only from the first and last
  // band.
  EXPECT_EQ(loaded->GetStartFreq(), 100);  // the stored list gives the domain
  EXPECT_EQ(loaded->GetEndFreq(), 125);
  EXPECT_EQ(Bands(*loaded), Bands(data));
  EXPECT_EQ(Entries(*loaded->GetSubsystemTable()), Entries(names));
  int value = 0;
  ASSERT_NE(loaded->GetQxStdDataList()->GetData(7), nullptr);
  loaded->GetQxStdDataList()->GetData(7)->GetValue(value);
  EXPECT_EQ(value, 42);
  // Loading constructs one object and so raises the counter by one, yet the object keeps the
  // serial number from the archive.
  EXPECT_EQ(CQxData::GetCreationCount(), 1001u);
}

TEST(SeaDataArchiveTest, ChildrenAndComputedDomainsRoundTrip) {
  CQxData data("SEA", nullptr, 1, kDomainThirdOctave, 100, 400);
  const CQxSubsystemTable names = Names({"A", "B", "C"});
  data.SetSubsystemTable(&names);
  CQxSubsystemTable* table = data.GetSubsystemTable();
  const unsigned bands = data.GetFreqCount();
  // The bands are 100, 125, 160, 200, 250, 315 and 400 Hz.
  ASSERT_EQ(bands, 7u);
  auto* eta = new CQxMatFunc("Eta", table, table, bands, &data, 2);
  auto* power = new CQxVecFunc("Power", table, bands, &data, 3);
  auto* owned = new CQxUnfixVecFunc("Own", new CQxSubsystemTable(Names({"X", "Y"})), bands, &data, 4);
  auto* clf = new CQxClfFunc("CLF", "A", "B", bands, &data, 5);
  for (CMElement* child : std::initializer_list<CMElement*>{eta, power, owned, clf}) data.AddChild(child);
  for (unsigned b = 0; b < bands; ++b) {
    // Spreads the values over different cells: band 4 puts 0.005 in row 1, column 2, so swapped
    // indices would show.
    eta->DataValue(b, b % 3, (b + 1) % 3) = 0.001 * (b + 1);
    power->DataValue(b, 2) = b;
    owned->DataValue(b, 1) = -1.0 * b;
    clf->DataValue(b, 1) = 1e-4 * b;
  }

  const Bytes bytes = StoreObject(&data);
  const auto loaded = LoadData(bytes);
  EXPECT_EQ(loaded->GetFreqDomainType(), kDomainThirdOctave);
  EXPECT_EQ(loaded->GetFreqCount(), bands);
  // A computed domain must come back with the plain manager, not with the one for user-defined
  // bands.
  EXPECT_FALSE(loaded->GetOctaveManager()->IsKindOf(RUNTIME_CLASS(COctaveManagerEx)));
  auto* loadedEta = loaded->GetEtaMatrix(FALSE);
  ASSERT_NE(loadedEta, nullptr);
  // Compares pointers, not names: the matrix has to borrow the table of the loaded data set, or
  // later changes to that table would not reach it.
  EXPECT_EQ(loadedEta->GetRowSubsystemTable(), loaded->GetSubsystemTable());
  EXPECT_EQ(loadedEta->GetColSubsystemTable(), loaded->GetSubsystemTable());
  EXPECT_EQ(loadedEta->GetColSubsystem(2), "C");
  auto* loadedPower = static_cast<CQxVecFunc*>(loaded->FindOne(3, 1));
  EXPECT_EQ(loadedPower->GetSubsystemTable(), loaded->GetSubsystemTable());
  auto* loadedOwned = static_cast<CQxUnfixVecFunc*>(loaded->FindOne(4, 1));
  // This child's own table is stored along with it, so its names do not come from the data set.
  EXPECT_EQ(loadedOwned->GetSubsystem(1), "Y");
  for (unsigned b = 0; b < bands; ++b) {
    EXPECT_EQ(loadedEta->DataValue(b, b % 3, (b + 1) % 3), 0.001 * (b + 1));
    EXPECT_EQ(loadedPower->DataValue(b, 2), b);
    EXPECT_EQ(loadedOwned->DataValue(b, 1), -1.0 * b);
  }
  // Storing the loaded data set again must give the same bytes. This also covers the coupling loss
  // factor, whose values the loop above does not read.
  EXPECT_EQ(StoreObject(loaded.get()), bytes);

  // Duplicate goes through the same archive.
  const std::unique_ptr<CMElement> copy(data.Duplicate(nullptr));
  auto* dup = static_cast<CQxData*>(copy.get());
  // The copy's matrix must refer to the copy's table; a pointer to the original's table would
  // dangle once the original is gone.
  EXPECT_EQ(dup->GetEtaMatrix(FALSE)->GetRowSubsystemTable(), dup->GetSubsystemTable());
  EXPECT_EQ(dup->GetSerialNumber(), data.GetSerialNumber());
}

TEST(SeaDataArchiveTest, DamagedArchivesFailCleanly) {
  CQxData data("SEA", nullptr, 1, kDomainUserDefined, 0, 0);
  const CQxSubsystemTable names = Names({"A", "B"});
  data.SetSubsystemTable(&names);
  AddBand(data, 100, 90, 110);
  AddBand(data, 200, 180, 220);
  // With user-defined bands, a string entry and a matrix on a borrowed table, damage can strike
  // quite different parts of the loading code.
  data.GetQxStdDataList()->Add(new CQxStdStringData(3, "note"));
  CQxSubsystemTable* table = data.GetSubsystemTable();
  auto* eta = new CQxMatFunc("Eta", table, table, 2, &data, 2);
  eta->SetAllValues(0.1);
  data.AddChild(eta);
  ExpectEveryCutFails<CQxData>(StoreObject(&data));
  ExpectEveryCorruptionFailsCleanly(StoreObject(&data));

  // An empty user-defined list loads, keeping the stored start and end.
  CQxData empty("E", nullptr, 1, kDomainUserDefined, 50, 60);
  const auto loaded = LoadData(StoreObject(&empty));
  // Without bands there is no first or last centre to take the domain from, so the stored 50 and
  // 60 stay in force.
  EXPECT_EQ(loaded->GetFreqCount(), 0u);
  EXPECT_EQ(loaded->GetStartFreq(), 50);
  EXPECT_EQ(loaded->GetEndFreq(), 60);
}

// ---- text ---------------------------------------------------------------------------------

struct TextFile {
  testing_support::TempDir dir;
  // Built from dir, so it has to be declared after it; members are initialised in order of
  // declaration.
  std::string path = dir.file("data.txt");
  std::string Read() const {
    const Bytes bytes = testing_support::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }
  void Write(const std::string& text) const { testing_support::WriteFileBytes(path, Bytes(text.begin(), text.end())); }
  BOOL Export(const CQxData& data) const {
    // The file closes when the function returns, so the text is completely on disk before a test
    // reads it.
    CStdioFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
    return data.Export(file);
  }
  BOOL Import(CQxData& data) const {
    CStdioFile file(path.c_str(), CFile::modeRead | CFile::typeText);
    return data.Import(file);
  }
};

// Sets the language library's domain keywords (as a language would).
void SetLanguageKeywords(const char* third, const char* octave, const char* user) {
  CTextTable::Set(11805, third);
  CTextTable::Set(11806, octave);
  CTextTable::Set(11808, user);
}

TEST(SeaDataTextTest, UserDefinedBandsComeBackExactly) {
  CQxData data("Car body", nullptr, 1, kDomainUserDefined, 0, 0);
  const CQxSubsystemTable names = Names({"Plate~B", "Cav Front", "Roof"});
  data.SetSubsystemTable(&names);
  // Edges that only a full-precision text gives back.
  for (int i = 0; i < 5; ++i) {
    // Gives 100, 126, 158.7, 200 and 252 Hz, rounded here; most of them have no short decimal
    // form.
    const double centre = 100.0 * std::pow(2.0, i / 3.0);
    // Both edges lie a sixth of an octave from the centre: the first divisor is 2^(1/6), the
    // second 2^(-1/6).
    AddBand(data, centre, centre / std::cbrt(std::sqrt(2.0)), centre * 1.0 / 0.8908987181403393);
  }
  SetLanguageKeywords("1/3 octave", "octave", "user");
  TextFile file;
  ASSERT_TRUE(file.Export(data));
  const std::string text = file.Read();
  // The fixed keyword is written although the language texts say "user", so the file does not
  // depend on the language. rfind with position 0 tests that the text starts this way.
  EXPECT_EQ(text.rfind("[Car body]\nUSER_DEFINED_FREQUENCY_DOMAIN\n100\n", 0), 0u) << text;
  // Seventeen significant digits are enough to give any double back exactly.
  EXPECT_NE(text.find("\n125.99210498948732\t"), std::string::npos) << text;
  // The last 16 characters are two names, one per line, and the empty line that closes the list.
  EXPECT_EQ(text.substr(text.size() - 16), "Cav Front\nRoof\n\n");

  // Imported where the language library has other keywords.
  SetLanguageKeywords("1/3オクターブ", "オクターブ", "ユーザー定義");
  // Starts with another name and domain, so whatever matches afterwards must have come from the
  // file.
  CQxData back("other", nullptr, 9, kDomainOctave, 125, 1000);
  ASSERT_TRUE(file.Import(back));
  EXPECT_EQ(back.GetName(), "Car body");
  EXPECT_EQ(back.GetFreqDomainType(), kDomainUserDefined);
  EXPECT_EQ(Bands(back), Bands(data));
  EXPECT_EQ(back.GetStartFreq(), 100);
  EXPECT_EQ(back.GetEndFreq(), Bands(data).back().centre);
  EXPECT_EQ(Entries(*back.GetSubsystemTable()), Entries(names));
  CTextTable::Clear();
}

TEST(SeaDataTextTest, ComputedDomainsAndLanguageKeywords) {
  TextFile file;
  for (int type : {kDomainThirdOctave, kDomainOctave, kDomainSixthOctave}) {
    // 90 and 1100 are not band centres, so this also checks that the exported bounds select the
    // same bands again.
    CQxData data("D", nullptr, 1, type, 90, 1100);
    ASSERT_TRUE(file.Export(data)) << type;
    CQxData back("x", nullptr, 1, kDomainUserDefined, 0, 0);
    ASSERT_TRUE(file.Import(back)) << file.Read();
    EXPECT_EQ(back.GetFreqDomainType(), type);
    EXPECT_EQ(Bands(back), Bands(data)) << type;
  }
  CQxData octave("D", nullptr, 1, kDomainOctave, 125, 1000);
  ASSERT_TRUE(file.Export(octave));
  // The start is written as the exact centre 10^2.1 = 125.89..., not as the nominal 125. Without
  // subsystems the closing empty line follows the bounds directly.
  EXPECT_EQ(file.Read(), "[D]\nOCTAVE_FREQUENCY_DOMAIN\n125.89254117941672\n1000\n\n");

  // Files with the language library's keywords, as older versions wrote them.
  SetLanguageKeywords("THIRD", "OCT", "USER");
  file.Write("[Old]\nOCT\n125\n1000\nA\n\n");
  CQxData old("x", nullptr, 1, kDomainUserDefined, 0, 0);
  ASSERT_TRUE(file.Import(old));
  EXPECT_EQ(old.GetFreqDomainType(), kDomainOctave);
  EXPECT_EQ(old.GetFreqCount(), 4u);
  // Each band is a line of centre, lower and upper edge separated by tabs. The list ends with the
  // band whose centre equals the stated end, 125.
  file.Write("[Old]\nUSER\n100\n125\n100\t90\t110\n125\t110\t140\nA\n\n");
  ASSERT_TRUE(file.Import(old));
  EXPECT_EQ(old.GetFreqCount(), 2u);
  CTextTable::Clear();
}

TEST(SeaDataTextTest, FailedImportsChangeNothing) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"empty file", ""},
      {"unknown keyword", "[New]\nSOME_DOMAIN\n100\n200\nA\n\n"},
      {"keyword of another case", "[New]\noctave_frequency_domain\n100\n200\nA\n\n"},
      {"start that is not a number", "[New]\nOCTAVE_FREQUENCY_DOMAIN\nabc\n200\nA\n\n"},
      {"start and end missing", "[New]\nOCTAVE_FREQUENCY_DOMAIN\n100\n"},
      {"no closing empty line", "[New]\nOCTAVE_FREQUENCY_DOMAIN\n100\n200\nA\n"},
      {"end of file in the bands", "[New]\nUSER_DEFINED_FREQUENCY_DOMAIN\n100\n200\n100\t90\t110\n"},
  };
  TextFile file;
  for (const auto& [what, text] : cases) {
    file.Write(text);
    // Differs from the texts above in name, domain and subsystems, so a partly applied import
    // would show.
    CQxData data("Kept", nullptr, 1, kDomainThirdOctave, 100, 200);
    const CQxSubsystemTable names = Names({"X"});
    data.SetSubsystemTable(&names);
    // The whole text has to be read before anything is stored. In the case without a closing line,
    // the fault appears only after the name, the domain and a subsystem have been read.
    EXPECT_FALSE(file.Import(data)) << what;
    EXPECT_EQ(data.GetName(), "Kept") << what;
    EXPECT_EQ(data.GetFreqDomainType(), kDomainThirdOctave) << what;
    EXPECT_EQ(data.GetFreqCount(), 4u) << what;
    EXPECT_EQ(Entries(*data.GetSubsystemTable()), std::vector<std::string>{"X"}) << what;
  }
}

TEST(SeaDataTextTest, BandListsWithoutTheirLastBand) {
  TextFile file;
  // An empty user-defined list writes its stored bounds and reads back empty.
  CQxData empty("Empty", nullptr, 1, kDomainUserDefined, 50, 60);
  const CQxSubsystemTable names = Names({"A"});
  empty.SetSubsystemTable(&names);
  ASSERT_TRUE(file.Export(empty));
  // No band lines are written, so the subsystem name comes right after the bounds.
  EXPECT_EQ(file.Read(), "[Empty]\nUSER_DEFINED_FREQUENCY_DOMAIN\n50\n60\nA\n\n");
  CQxData back("x", nullptr, 1, kDomainOctave, 125, 1000);
  ASSERT_TRUE(file.Import(back));
  // The reader expects a band where "A" stands; since it is not one, the list stays empty and the
  // line counts as a name.
  EXPECT_EQ(back.GetFreqCount(), 0u);
  EXPECT_EQ(Entries(*back.GetSubsystemTable()), std::vector<std::string>{"A"});

  // A list whose end never comes: the first name still is a subsystem.
  file.Write("[Hand]\nUSER_DEFINED_FREQUENCY_DOMAIN\n100\n999\n100\t90\t110\n200\t180\t220\nPlate\nCav\n\n");
  // No band has the stated end 999 as its centre, so it is "Plate" that ends the list, and it must
  // not be swallowed.
  ASSERT_TRUE(file.Import(back));
  EXPECT_EQ(back.GetFreqCount(), 2u);
  EXPECT_EQ(Entries(*back.GetSubsystemTable()), (std::vector<std::string>{"Plate", "Cav"}));
}

TEST(SeaDataTextTest, ImportHandsTheNewTableToTheChildren) {
  CQxData data("SEA", nullptr, 1, kDomainOctave, 125, 250);
  const CQxSubsystemTable ab = Names({"A", "B"});
  data.SetSubsystemTable(&ab);
  auto* vector = new CQxVecFunc("V", data.GetSubsystemTable(), 2, &data, 4);
  data.AddChild(vector);
  TextFile file;
  file.Write("[SEA]\nOCTAVE_FREQUENCY_DOMAIN\n125\n250\nA\nB\nC\n\n");
  ASSERT_TRUE(file.Import(data));
  // The vector was made for two subsystems; the import has to resize it just as SetSubsystemTable
  // does, or index 2 would lie outside its values.
  EXPECT_EQ(vector->GetSubsystemCount(), 3u);
  EXPECT_EQ(vector->GetSubsystem(2), "C");
}

}  // namespace
