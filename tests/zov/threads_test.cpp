// Engines run at once on worker threads, each with its own instance of the
// modelling program: the instances share nothing, and each computes what one
// alone computes.
#include <gtest/gtest.h>

#include <thread>

#include "tests/zov/zov_client.h"
#include "tests/zov_physics/samples.h"

namespace {

using namespace zovtest;

// Three evaluations of a foam's Young's modulus, the SPL of each.
std::vector<std::vector<double>> Evaluations(const std::string& path) {
  std::vector<std::vector<double>> spl;
  Session session;
  if (!session.Open(path)) return spl;
  Obj trim = session.Trim(0, "Cav Upr", 0);
  for (double e : {1.0e5, 2.0e5, 4.0e5}) {
    trim.Get("Layer", {I4(0)}).Put("YoungsModulus", {R8(e)});
    trim.Put("UserDefinedFlag", {Bool(false)});
    spl.push_back(session.UpdateAndSolve(0, "Cav Upr"));
  }
  return spl;
}

TEST(Threads, InstancesOnWorkerThreadsComputeAsOneAlone) {
  testing_support::TempDir dir;
  const std::string path = ModelWithTrims(
      dir, "t.zov",
      {TrimJson(1.0, {LayerJson(samples::foam(), TypeString("Foams", "PU")),
                      LayerJson(samples::heavyLayer(), TypeString("Heavy", "EPDM"))})});
  const std::vector<std::vector<double>> alone = Evaluations(path);
  ASSERT_EQ(alone.size(), 3u);
  std::vector<std::vector<std::vector<double>>> results(4);
  std::vector<std::thread> workers;
  for (auto& result : results) workers.emplace_back([&result, &path] { result = Evaluations(path); });
  for (std::thread& worker : workers) worker.join();
  for (const auto& result : results) EXPECT_EQ(result, alone);
}

}  // namespace
