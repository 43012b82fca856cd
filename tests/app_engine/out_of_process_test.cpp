// A whole identification with the modelling and pre/post programs as
// processes of their own on a private bus: the same results as in this
// process, the modelling program's restart after its evaluations, and no
// program left running afterwards, also when the case fails.
#include <signal.h>

#include <QCoreApplication>
#include <QProcess>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/drivers/comapplication.h"
#include "platform/automation/activation.h"
#include "platform/automation/bus.h"
#include "platform/automation/factory.h"
#include "platform/system/settings.h"
#include "tests/app_engine/engine_fixture.h"
#include "tests/support/private_bus.h"
#include "tests/support/server_programs.h"

namespace enginetest {
namespace {

// Runs the base fixture's cases with both outside programs served by their server executables.
// TearDown hands both programs back to this process, so a switch made by one test does not reach
// the next.
class OutOfProcessRunTest : public FibreAndHeavyLayerTest {
 protected:
  static void SetUpTestSuite() { testing_support::ConnectToPrivateBus(); }

  void SetUp() override {
    FibreAndHeavyLayerTest::SetUp();
    testing_support::ServeByServerPrograms(
        {{CZovApplication::kProgID, VELQ_ZOV_SERVER}, {COrvelApplication::kProgID, VELQ_ORVEL_SERVER}});
  }

  void TearDown() override {
    AfxSetOutOfProcess(CZovApplication::kProgID, FALSE);
    AfxSetOutOfProcess(COrvelApplication::kProgID, FALSE);
    FibreAndHeavyLayerTest::TearDown();
  }

  static void InProcess(BOOL inProcess) {
    AfxSetOutOfProcess(CZovApplication::kProgID, !inProcess);
    AfxSetOutOfProcess(COrvelApplication::kProgID, !inProcess);
  }

  // The server processes started for this test program that still run.
  static std::set<int> ServerProcesses() {
    // The settings file path narrows the match to servers working for this test program, so those
    // of another program do not count.
    return testing_support::ProcessesOf({VELQ_ZOV_SERVER, VELQ_ORVEL_SERVER},
                                        CSettingsStore::Instance().GetFilePath());
  }

  // Collects the server processes that run while it lives.
  class ProcessWatch {
   public:
    ProcessWatch()
        : m_thread([this] {
            // Looks again about every 2 ms and adds to the set without removing, so a process that
            // has already ended by the time of Stop is still reported.
            while (!m_done) {
              const std::set<int> now = ServerProcesses();
              std::lock_guard lock(m_mutex);
              m_seen.insert(now.begin(), now.end());
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
          }) {}
    ~ProcessWatch() { Stop(); }
    // Joins before reading the set, so no thread is writing to it any more. May be called twice:
    // the destructor's call finds nothing left to join.
    std::set<int> Stop() {
      m_done = true;
      if (m_thread.joinable()) m_thread.join();
      return m_seen;
    }

   private:
    std::atomic<bool> m_done{false};
    std::mutex m_mutex;
    std::set<int> m_seen;
    // Declared last because the thread starts in the constructor and uses the flag, the mutex and
    // the set at once; members are initialised in the order of their declaration.
    std::thread m_thread;
  };

  // Nothing the run started is left: no bus name, no process (a process
  // whose name has gone is given a moment to end).
  static void ExpectNothingLeft() {
    // The names are checked at once, without waiting, and joined into one string so that a failure
    // prints which ones remain.
    EXPECT_EQ(OtherNames().join(QLatin1Char(' ')).toStdString(), "");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ServerProcesses().empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Asks once more after the wait, so running out of the five seconds fails here and shows the
    // remaining process ids.
    EXPECT_EQ(ServerProcesses(), std::set<int>());
  }

  // The names on the private bus besides the bus's own and this process's.
  static QStringList OtherNames() {
    QStringList names = QDBusConnection::sessionBus().interface()->registeredServiceNames().value();
    names.removeAll(QStringLiteral("org.freedesktop.DBus"));
    // Only the unique name is taken out; a further name held by this process would be reported as
    // left over.
    names.removeAll(QString::fromUtf8(AfxBusUniqueName().GetString()));
    return names;
  }
};

TEST_F(OutOfProcessRunTest, AnIdentificationWithTheProgramsAsProcessesOfTheirOwn) {
  InProcess(TRUE);
  CVELQInputData* here = Case("Here");
  ASSERT_TRUE(CIdentificationEngine(here).Run());

  InProcess(FALSE);
  // The count is static and shared by the runs of this process. Without the reset this run would
  // start where the one before it ended and could meet the modelling program's restart.
  CIdentificationEngine::SetEvaluationCount(0);
  CVELQInputData* apart = Case("Apart");
  ASSERT_TRUE(CIdentificationEngine(apart).Run());
  EXPECT_EQ(Results(apart), Results(here));
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  // Every program the run started has ended.
  ExpectNothingLeft();
}

TEST_F(OutOfProcessRunTest, ARunWritesTheSameBytesWithAndWithoutKeptObjects) {
  CVELQInputData* data = Case("Kept");
  data->SetFm1PS(4);
  data->SetFm2Cyc(1);
  InProcess(TRUE);
  const Writings here = RunAndRead(data, TRUE);
  InProcess(FALSE);
  // The same case runs three times, once in this process and twice against the servers. Since kept
  // equals fresh and kept equals here, all three agree byte for byte.
  const Writings kept = RunAndRead(data, TRUE), fresh = RunAndRead(data, FALSE);
  EXPECT_EQ(kept.caseArchive, fresh.caseArchive);
  EXPECT_EQ(kept.model, fresh.model);
  EXPECT_EQ(kept.prePost, fresh.prePost);
  EXPECT_EQ(kept.caseArchive, here.caseArchive);
  EXPECT_EQ(kept.model, here.model);
  EXPECT_EQ(kept.prePost, here.prePost);
  ExpectNothingLeft();
}

// As scripts/run.sh registers them: the class entries name the server
// programs, which serve only once the entries are switched to them.
TEST_F(OutOfProcessRunTest, ProgramsRegisteredInProcessServeFromThisProcessUntilSwitched) {
  const std::pair<const char*, const char*> servers[] = {{CZovApplication::kProgID, VELQ_ZOV_SERVER},
                                                         {COrvelApplication::kProgID, VELQ_ORVEL_SERVER}};
  // An ASSERT in here leaves the lambda only; the test itself goes on and records the failure.
  auto registerAll = [&](const QStringList& switches) {
    for (const auto& [progId, server] : servers) {
      ASSERT_EQ(QProcess::execute(QString::fromUtf8(server), switches), 0) << server;
      qx_automation::ClassEntry entry;
      ASSERT_TRUE(qx_automation::ReadClassEntry(progId, &entry));
      EXPECT_EQ(entry.program, server);
      // One switch means --register alone, which must make the entry out of process. With --inproc
      // as well there are two, and the entry must still name the server but not use it.
      EXPECT_EQ(entry.outOfProcess, switches.size() == 1) << progId;
    }
  };
  auto serverProcessesOfARun = [&](const char* name) {
    CIdentificationEngine::SetEvaluationCount(0);
    // The watch has to be alive before the engine runs, since the servers are expected to be gone
    // again when Run returns.
    ProcessWatch watch;
    EXPECT_TRUE(CIdentificationEngine(Case(name)).Run());
    return watch.Stop();
  };
  registerAll({QStringLiteral("--register"), QStringLiteral("--inproc")});
  EXPECT_EQ(serverProcessesOfARun("InProcess"), std::set<int>());
  registerAll({QStringLiteral("--register")});
  EXPECT_FALSE(serverProcessesOfARun("Apart").empty());
  ExpectNothingLeft();
}

TEST_F(OutOfProcessRunTest, TheModellingProgramsRestartReplacesItsProcess) {
  InProcess(FALSE);
  CIdentificationEngine::SetEvaluationCount(0);
  CVELQInputData* plain = Case("Plain");
  ASSERT_TRUE(CIdentificationEngine(plain).Run());
  // Starts ten evaluations short of the limit, so the restart falls early in the search instead of
  // after a whole instance's worth of evaluations.
  CIdentificationEngine::SetEvaluationCount(CIdentificationEngine::kEvaluationsPerInstance - 10);
  // The restart count is also static, so the test compares the difference over this run and not
  // the number itself.
  const long restarts = CIdentificationEngine::GetRestartCount();
  CVELQInputData* restarted = Case("Restarted");
  ASSERT_TRUE(CIdentificationEngine(restarted).Run());
  EXPECT_EQ(CIdentificationEngine::GetRestartCount(), restarts + 1);
  EXPECT_EQ(Results(restarted), Results(plain));
  ExpectNothingLeft();
}

TEST_F(OutOfProcessRunTest, ACaseWhoseModelCannotBeOpenedLeavesNoProgramRunning) {
  InProcess(FALSE);
  CVELQInputData* data = Case("BadModel");
  const std::string broken = m_dir.file("broken.zov");
  // The file exists, so the failure comes from its content, an empty object without a model, and
  // not from a missing path.
  std::ofstream(broken) << "{}";
  data->SetZOVPath(broken.c_str());
  ProcessWatch watch;
  EXPECT_FALSE(CIdentificationEngine(data).Run());
  // Proves that a server really ran. Otherwise the final check that nothing is left would pass
  // without having tested anything.
  EXPECT_FALSE(watch.Stop().empty()) << "the modelling program was started";
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text.Left(5), "#7001");
  ExpectNothingLeft();
}

TEST_F(OutOfProcessRunTest, AModellingProgramKilledMidRunFailsTheCaseAndLeavesNoProgramRunning) {
  InProcess(FALSE);
  // The killer thread waits for this count to reach 20. A count left from an earlier run would let
  // it strike before the search has begun.
  CIdentificationEngine::SetEvaluationCount(0);
  CVELQInputData* data = Case("Killed");
  // Another hand kills the modelling program's process once the search runs.
  std::atomic<int> killed{0};
  // Lets the killer leave its loop when the run ends before 20 evaluations; without it the join
  // below would never return.
  std::atomic<bool> done{false};
  std::thread killer([&] {
    while (!done && CIdentificationEngine::GetEvaluationCount() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Only the modelling program is killed. The pre/post program loses nothing and must still be
    // ended by the failing run itself.
    for (const int pid : testing_support::ProcessesOf({VELQ_ZOV_SERVER}, CSettingsStore::Instance().GetFilePath()))
      if (kill(pid, SIGKILL) == 0) killed = pid;
  });
  const BOOL ran = CIdentificationEngine(data).Run();
  done = true;
  killer.join();
  // Checked first, because a failed run says nothing about the kill if no process was hit.
  ASSERT_NE(killed.load(), 0);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(testing_support::TakeMessages().empty());
  ExpectNothingLeft();
}

}  // namespace
}  // namespace enginetest
