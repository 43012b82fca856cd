// The served SEA data set through its client wrapper: domain, subsystems,
// connections, the tables clients hand over, and the errors.
#include <memory>
#include <string>
#include <vector>

#include "datacore/seadata.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "platform/bands/octave.h"
#include "tests/datacore/served_test_util.h"

namespace {

using namespace served_test;

// A data set whose flags connect A and B both ways in every band, and A to
// C with the connection mark.
class CConnectedData : public CQxData {
 public:
  using CQxData::CQxData;
  BOOL UpdateConnectionInfo() override {
    const CQxSubsystemTable* all = GetAllSubsystems();
    const int a = all->GetIndex("A"), b = all->GetIndex("B"), c = all->GetIndex("C");
    for (unsigned band = 0; band < GetFreqCount(); ++band) {
      if (!HasConnectionFlag(a, b, band) || !HasConnectionFlag(a, c, band)) return FALSE;
      ConnectionFlag(a, b, band) = kConnected;
      ConnectionFlag(b, a, band) = kConnected;
      ConnectionFlag(a, c, band) = kConnected | kConnectionMark;
    }
    return TRUE;
  }
};

std::vector<std::string> Strings(const CStringList& list) {
  std::vector<std::string> strings;
  for (const CString& text : list) strings.push_back(text.str());
  return strings;
}

class ServedDataTest : public ServedTest {
 protected:
  void SetUp() override {
    ServedTest::SetUp();
    m_data = new CConnectedData("SEA", nullptr, 1, kDomainOctave, 125, 1000);
    CQxSubsystemTable names;
    for (const char* name : {"Plate", "Cavity"}) names.Add(name);
    m_data->SetSubsystemTable(&names);
    m_child = new CQxVecFunc("Levels", nullptr, 4, m_data, 2);
    m_data->AddChild(m_child);
    m_data->SetSubsystemTable(&names);  // hands the table to the child
    data = Wrap<CQxCOM_Data>(m_data);
  }
  void TearDown() override {
    data = CQxCOM_Data();
    delete m_data;
    ServedTest::TearDown();
  }

  CConnectedData* m_data = nullptr;
  CQxVecFunc* m_child = nullptr;
  CQxCOM_Data data;
};

TEST_F(ServedDataTest, DomainAndIdentity) {
  EXPECT_EQ(data.GetSerialNumber(), m_data->GetSerialNumber());
  EXPECT_EQ(data.GetTimeCreated(), static_cast<long>(m_data->GetCreationTime().GetTime()));
  int type = -1;
  double start = 0, end = 0;
  data.GetFreqInfo(type, start, end);
  EXPECT_EQ(type, kDomainOctave);
  EXPECT_EQ(start, 125.0);
  EXPECT_EQ(end, 1000.0);
  EXPECT_EQ(data.GetFreqCount(), 4);
  EXPECT_EQ(data.GetFreq(1), m_data->GetFreq(1));
  EXPECT_RAISES(data.GetFreq(4), 3, 1);
  EXPECT_RAISES(data.GetFreq(-1), 3, 1);

  data.SetFreqInfo(kDomainUserDefined, 100.0, 5000.0);  // type, start and end in this order
  EXPECT_EQ(m_data->GetFreqDomainType(), kDomainUserDefined);
  EXPECT_EQ(m_data->GetStartFreq(), 100.0);
  EXPECT_EQ(m_data->GetEndFreq(), 5000.0);
  EXPECT_EQ(data.GetFreqCount(), 0);
  EXPECT_EQ(data.GetName(), CString("SEA"));  // the element members answer too
}

TEST_F(ServedDataTest, SubsystemTableIsCopiedIn) {
  EXPECT_EQ(data.GetSubsystemCount(), 2);
  EXPECT_EQ(data.GetSubsystem(1), CString("Cavity"));
  EXPECT_RAISES(data.GetSubsystem(2), 3, 1);
  CQxCOM_SubsystemTable own;
  ASSERT_TRUE(data.GetSubsystemTable(&own));
  EXPECT_EQ(Served<CQxSubsystemTable>(own), m_data->GetSubsystemTable());

  auto given = Create<CQxCOM_SubsystemTable>("QxCore.SubsystemTable");
  for (const char* name : {"A", "B", "C"}) given.Add(name);
  data.SetSubsystemTable(&given);
  given.Add("D");  // later changes do not reach the data set
  EXPECT_EQ(data.GetSubsystemCount(), 3);
  EXPECT_EQ(own.GetCount(), 3);  // the own table object stays, with the new names
  EXPECT_EQ(m_child->GetSubsystemCount(), 3u);  // handed to the children again
  const Raised missing = RaisedBy([&] { data.SetSubsystemTable(nullptr); });  // a missing wrapper has no object
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.text, "QX_COM:Null Dispatch");
  EXPECT_RAISES(SetProperty(data, "SubsystemTable", {NoObject()}), 4, 1);
  EXPECT_RAISES(SetProperty(data, "SubsystemTable", {Object(data)}), 5, 1);
  EXPECT_EQ(data.GetSubsystemCount(), 3);

  // The own table lives on for a client that holds it after the data set goes.
  auto outside = Create<CQxCOM_VecFunc>("QxCore.VecFunc");
  SetProperty(outside, "SubsystemTable", {Object(own)});
  data = CQxCOM_Data();
  delete m_data;
  m_data = nullptr;
  EXPECT_EQ(own.GetItem(2), CString("C"));
  EXPECT_EQ(outside.GetSubsystem(0), CString("A"));
}

TEST_F(ServedDataTest, ConnectionsThroughAHandedOverTable) {
  {
    auto all = Create<CQxCOM_SubsystemTable>("QxCore.SubsystemTable");
    for (const char* name : {"A", "B", "C", "D"}) all.Add(name);
    EXPECT_TRUE(data.CreateConnectionInfo(&all));
  }  // the client lets go; the data set keeps the table it keys the flags by
  EXPECT_EQ(data.GetConnectionType("A", "B", 0), 0x01);
  EXPECT_EQ(data.GetConnectionType("A", "C", 3), 0x11);
  EXPECT_EQ(data.GetConnectionType("C", "A", 3), 0x00);
  EXPECT_EQ(data.GetConnectionType("A", "Z", 0), 0x00);
  EXPECT_EQ(data.GetConnectionType("A", "B", 4), 0x00);  // beyond the bands
  EXPECT_EQ(data.GetConnectionType("A", "B", -1), 0x00);
  EXPECT_TRUE(data.UpdateConnectionInfo());

  CStringList names;
  names.AddTail("kept");
  data.GetConnections("A", 0, 0xFF, names);  // appended in the table's order
  EXPECT_EQ(Strings(names), (std::vector<std::string>{"kept", "B", "C"}));
  names.RemoveAll();
  data.GetConnections("A", 1, 0x11, names);
  data.GetConnections("C", 1, 0xFF, names);
  EXPECT_EQ(Strings(names), (std::vector<std::string>{"C", "A"}));
  data.GetConnections("D", 1, 0xFF, names);  // none: the list stays as it was
  EXPECT_EQ(names.GetCount(), 2);
  CQxSubsystemTable table;
  table.Add("first");
  data.GetConnections("B", 2, 0xFF, table);
  EXPECT_EQ(table.GetCount(), 2);
  EXPECT_EQ(table[1], CString("A"));

  VARIANT none = CallMethod(data, "GetConnections2", {Text("D"), Int(0), Int(0xFF, VT_I2)});
  EXPECT_EQ(none.vt, VT_EMPTY);
  VARIANT two = CallMethod(data, "GetConnections2", {Text("A"), Int(0), Int(0xFF, VT_I2)});
  ASSERT_EQ(two.vt, VT_ARRAY | VT_BSTR);
  LONG lower = -1, upper = -1;
  SafeArrayGetLBound(two.parray, 1, &lower);
  SafeArrayGetUBound(two.parray, 1, &upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 1);
  VariantClear(&two);

  // Into a table the client gives: emptied first.
  auto out = Create<CQxCOM_SubsystemTable>("QxCore.SubsystemTable");
  out.Add("stale");
  CallMethod(data, "GetConnections", {Text("A"), Int(0), Int(0xFF, VT_I2), Object(out)});
  EXPECT_EQ(out.GetCount(), 2);
  EXPECT_EQ(out.GetItem(0), CString("B"));
  EXPECT_RAISES(CallMethod(data, "GetConnections", {Text("A"), Int(0), Int(0xFF, VT_I2), NoObject()}), 4, 4);
  EXPECT_RAISES(CallMethod(data, "GetConnections", {Text("A"), Int(0), Int(0xFF, VT_I2), Object(data)}), 5, 4);
  EXPECT_RAISES(CallMethod(data, "CreateConnectionInfo", {NoObject()}), 4, 1);
  EXPECT_RAISES(CallMethod(data, "CreateConnectionInfo", {Object(data)}), 5, 1);

  // A new key table replaces the held one, which then goes.
  EXPECT_FALSE(data.CreateConnectionInfo(&out));  // names B and C, no A: this data set's hook fails
  EXPECT_EQ(data.GetConnectionType("A", "B", 0), 0x00);
}

}  // namespace
