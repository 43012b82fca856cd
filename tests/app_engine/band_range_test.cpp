// The band range a case names (StartFreq .. EndFreq), narrower than the
// project's band list: what lies outside it is measured nonsense, and the
// objective, the per-band fit's mean and the result spectra's mean must not
// see it.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app_engine/engine_fixture.h"

namespace enginetest {
namespace {

// Bands 3 .. 12 (200 Hz .. 1600 Hz) of the 18.
constexpr int kFirst = 3, kLast = 12;
bool Inside(int b) { return b >= kFirst && b <= kLast; }

class BandRangeTest : public EngineTest {
 protected:
  // A case whose range is kFirst .. kLast; its targets and measured spectra
  // are the truth's inside the range and far off outside it.
  CVELQInputData* RangeCase(const char* name, const std::string& orvel, const CArray<double>& base,
                            const CArray<double>& truth, const CArray<double>* absorption = nullptr,
                            const CArray<double>* il = nullptr) {
    CVELQInputData* data = AddCase(name, orvel);
    data->SetStartFreq(m_labels.GetAt(kFirst));
    data->SetEndFreq(m_labels.GetAt(kLast));
    data->SetCalcMethod(0);
    data->TargetSPL(0) = base;
    data->TargetSPL(1) = truth;
    for (int b = 0; b < m_labels.GetCount(); ++b)
      if (!Inside(b)) data->TargetSPL(1)[b] += 30;
    if (absorption && il) {
      data->Exp(0) = *absorption;
      data->Exp(1) = *il;
      for (int b = 0; b < m_labels.GetCount(); ++b)
        if (!Inside(b)) {
          data->Exp(0)[b] += 0.5;
          data->Exp(1)[b] += 20;
        }
    }
    return data;
  }
  // The sample with the fibre's flow resistivity given directly.
  std::string FibreOrvel(const char* name, const char* flowResistivity) {
    return WriteOrvel(name, [flowResistivity](Json& d) {
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityCoefficient", "");
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivity", flowResistivity);
    });
  }
};

TEST_F(BandRangeTest, TheObjectiveAndTheResultSpectraCountOnlyTheRange) {
  CArray<double> base, truth, absorption, il;
  ComputeTruth(FibreOrvel("truth.orvel", "15000"), 0, base, truth, &absorption, &il);
  const std::string start = FibreOrvel("start.orvel", "30000");
  CVELQInputData* data = RangeCase("Range", start, base, truth, &absorption, &il);
  data->SetFm1Cyc(2);
  data->SetFm1PS(10);
  data->SetFm2Cyc(3);
  data->SetYfCyc(0);
  data->InsertMaterialSorted(FlowResistivityFibre(start, "5000", "60000"));
  CIdentificationEngine engine(data);
  ASSERT_TRUE(engine.Run());
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  const int border = data->GetResultGroup()->GetFirstBorderColumn();
  // Inside the range the targets are the truth's: it is found, and fits.
  // (Outside, 30 dB off: over all 18 bands no value would come below 13 dB.)
  EXPECT_NEAR(TextToDouble(Out(data, 171, border)), 15000, 300);
  EXPECT_LT(TextToDouble(Out(data, 157, border)), 0.03);
  // The result spectra's mean differences, over the range only: small, and
  // the mean of the differences the sheet shows band by band.
  double sumA = 0, sumL = 0;
  for (int b = kFirst; b <= kLast; ++b) {
    sumA += std::fabs(TextToDouble(Out(data, 7 + b, 63)) - data->Exp(0)[b]);
    sumL += std::fabs(TextToDouble(Out(data, 7 + b, 69)) - data->Exp(1)[b]);
  }
  const int n = kLast - kFirst + 1;
  EXPECT_NEAR(TextToDouble(Out(data, 29, 15)), sumA / n, 2e-6);
  EXPECT_NEAR(TextToDouble(Out(data, 29, 10)), sumL / n, 2e-6);
  EXPECT_LT(TextToDouble(Out(data, 29, 15)), 0.01);
  EXPECT_LT(TextToDouble(Out(data, 29, 10)), 0.5);
}

TEST_F(BandRangeTest, ThePerBandFitsMeanCountsOnlyTheRangeAndEveryBandsValueIsWrittenBack) {
  // The truth's foam has a Young's modulus that rises with frequency: each
  // band's fit finds a value of its own.
  const std::string truthOrvel = WriteOrvel("truth.orvel", [](Json& d) {
    for (Json& db : d["layerDatabases"])
      for (Json& m : db["materials"])
        if (m["name"] == "20 PU foam 30") m["youngsModulus"]["enabled"] = true;
  });
  CArray<double> base, truth;
  ComputeTruth(truthOrvel, 0, base, truth);
  const std::string start = WriteOrvel("start.orvel", [](Json& d) {
    SetItem(d, "Foams", "20 PU foam 30", "youngsModulus", "100000");
  });
  CVELQInputData* data = RangeCase("PerBand", start, base, truth);
  data->SetFm1Cyc(1);
  data->SetFm1PS(4);
  data->SetFm2Cyc(0);
  data->SetYfCyc(1);
  data->SetYfPS(10);
  CMaterialRecord foam = MakeRecord(start, 2, "Foams", "20 PU foam 30");
  foam.param[2].upperBound = "300000";
  foam.param[2].lowerBound = "50000";
  foam.param[2].perBandFlag = 1;
  data->InsertMaterialSorted(foam);
  CIdentificationEngine engine(data);
  ASSERT_TRUE(engine.Run());
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  // Every band is fitted on its own (column 74, its objective in column 76);
  // the per-band iteration (2: value column 15) holds their mean over the
  // range, and its objective the mean of theirs.
  const int bands = m_labels.GetCount();
  double sumValues = 0, sumObjectives = 0, sumAll = 0;
  std::vector<std::string> values;
  for (int b = 0; b < bands; ++b) {
    values.push_back(Out(data, 7 + b, 74).GetString());
    const double value = TextToDouble(Out(data, 7 + b, 74));
    ASSERT_GE(value, 50000) << b;
    sumAll += value;
    if (!Inside(b)) continue;
    sumValues += value;
    sumObjectives += TextToDouble(Out(data, 7 + b, 76));
  }
  const int n = kLast - kFirst + 1;
  ASSERT_GT(std::fabs(sumAll / bands - sumValues / n), 1000) << "the bands outside the range must differ";
  EXPECT_DOUBLE_EQ(TextToDouble(Out(data, 162, 15)), sumValues / n);
  EXPECT_NEAR(TextToDouble(Out(data, 157, 15)), sumObjectives / n, 1e-6);  // the band objectives show six decimals
  // It fits better than the grid's single value and is the result.
  EXPECT_LT(TextToDouble(Out(data, 157, 15)), TextToDouble(Out(data, 157, 12)));
  ASSERT_EQ(data->GetResultGroup()->GetFirstBorderColumn(), 15);

  // The pre/post project gets the mean and, band by band, each band's own value.
  const Json written = Json::parse(std::ifstream(data->GetORVELPath(1).GetString()));
  const char* const frequencies[] = {"100",  "125",  "160",  "200",  "250",  "315",  "400",  "500",  "630",
                                     "800",  "1000", "1250", "1600", "2000", "2500", "3150", "4000", "5000"};
  ASSERT_EQ(bands, 18);
  int foams = 0;
  for (const Json& db : written["layerDatabases"])
    for (const Json& m : db["materials"]) {
      if (m["name"] != "20 PU foam 30") continue;
      ++foams;
      EXPECT_EQ(m["items"]["youngsModulus"].get<std::string>(), Out(data, 162, 15).GetString());
      const Json& spectrum = m["youngsModulus"];
      EXPECT_TRUE(spectrum["enabled"].get<bool>());
      ASSERT_EQ(spectrum["points"].size(), 18u);
      for (int b = 0; b < bands; ++b) {
        EXPECT_EQ(spectrum["points"][b]["frequency"].get<std::string>(), frequencies[b]) << b;
        EXPECT_EQ(spectrum["points"][b]["value"].get<std::string>(), values[b]) << b;
      }
    }
  EXPECT_EQ(foams, 1);
}

}  // namespace
}  // namespace enginetest
