/*
 * Opens the base model, solves it as loaded and prints both rooms' levels side by side; only the
 * opening is asserted.
 */
#include <gtest/gtest.h>
#include "tests/zov/zov_client.h"
#include "outside/zov/zovproject.h"
using namespace zovtest;
TEST(Zov, Smoke) {
  testing_support::TempDir dir;
  Session s(Where::TestInstance);
  ASSERT_TRUE(s.Open(DataFile("VELQ_BASE.zov")));
  auto lwr = s.SolveSpl(0, "Cav Lwr");
  auto upr = s.SolveSpl(0, "Cav Upr");
  for (size_t i = 0; i < lwr.size(); ++i) printf("%zu %.3f %.3f\n", i, lwr[i], upr[i]);
}
