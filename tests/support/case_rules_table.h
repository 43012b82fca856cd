#pragma once
// One table of a case's values and what the case's rules make of them, for
// both ways in: the calculation setup and its parameter grid as a user types
// them (tests/shell_dialogs) and the served case members as a client sends
// them (tests/shell_served). Each row is accepted by both or refused by both
// with the same message.
#include <string>
#include <vector>

#include "lang/textids.h"

namespace caserules_table {

enum class Field {
  OutputName,
  Fm1Cyc,
  Fm1PS,
  Fm2Cyc,
  YfCyc,
  YfPS,
  BandRange,  // value: start band index, second: end band index
  Bounds,     // of the first material's Young's modulus (served column 9): value upper, second lower
  Step,       // of the same parameter, with bounds 150% and 50%
};

struct Row {
  const char* what;
  Field field;
  std::string value;
  std::string second;
  unsigned refusal;  // the message's text id; 0: accepted
};

inline std::vector<Row> Rows() {
  using namespace velq_text;
  return {
      {"a plain name", Field::OutputName, "Door panel", "", 0},
      {"a name of 160 bytes", Field::OutputName, std::string(160, 'n'), "", 0},
      {"a name of 161 bytes", Field::OutputName, std::string(161, 'n'), "", IDS_OUTPUT_NAME_INVALID},
      {"a name with a path", Field::OutputName, "a/b", "", IDS_OUTPUT_NAME_INVALID},
      {"a name in Japanese", Field::OutputName, "\xe5\xa4\xa9\xe4\xba\x95", "", 0},
      {"no grid-search cycle", Field::Fm1Cyc, "0", "", IDS_COUNT_OUT_OF_RANGE},
      {"one grid-search cycle", Field::Fm1Cyc, "1", "", 0},
      {"the most grid-search cycles", Field::Fm1Cyc, "40", "", 0},
      {"one grid-search cycle too many", Field::Fm1Cyc, "41", "", IDS_COUNT_OUT_OF_RANGE},
      {"no grid point", Field::Fm1PS, "0", "", IDS_COUNT_OUT_OF_RANGE},
      {"the most grid points", Field::Fm1PS, "1000", "", 0},
      {"one grid point too many", Field::Fm1PS, "1001", "", IDS_COUNT_OUT_OF_RANGE},
      {"no bisection", Field::Fm2Cyc, "0", "", 0},
      {"one bisection cycle too many", Field::Fm2Cyc, "41", "", IDS_COUNT_OUT_OF_RANGE},
      {"no per-band fit", Field::YfCyc, "0", "", 0},
      {"one per-band cycle too many", Field::YfCyc, "41", "", IDS_COUNT_OUT_OF_RANGE},
      {"no per-band point", Field::YfPS, "0", "", IDS_COUNT_OUT_OF_RANGE},
      {"one per-band point too many", Field::YfPS, "1001", "", IDS_COUNT_OUT_OF_RANGE},
      {"a range of one band", Field::BandRange, "2", "2", 0},
      {"all bands", Field::BandRange, "0", "17", 0},
      {"a start above the end", Field::BandRange, "5", "3", IDS_BAND_RANGE_INVALID},
      {"bounds around the value", Field::Bounds, "150%", "50%", 0},
      {"bounds above the value", Field::Bounds, "90%", "80%", IDS_BOUNDS_EXCLUDE_VALUE},
      {"bounds that are one value", Field::Bounds, "100%", "100%", IDS_BOUNDS_EMPTY_RANGE},
      {"a bound that is no number", Field::Bounds, "abc", "50%", IDS_BOUND_NOT_NUMBER},
      {"a bound beyond any double", Field::Bounds, "1e400", "50%", IDS_BOUND_NOT_NUMBER},
      {"a bound of 65 characters", Field::Bounds, "1" + std::string(64, '0'), "50%", IDS_BOUND_NOT_NUMBER},
      {"a step count", Field::Step, "5", "", 0},
      {"the most steps", Field::Step, "1000", "", 0},
      {"no step", Field::Step, "0", "", IDS_BAD_STEP_COUNT},
      {"a step that is no whole number", Field::Step, "2.5", "", IDS_BAD_STEP_COUNT},
      {"one step too many", Field::Step, "1001", "", IDS_BAD_STEP_COUNT},
  };
}

}  // namespace caserules_table
