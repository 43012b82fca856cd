// The program itself, driven across processes on a private bus: a start by
// automation through the class table, the notifications as bus signals, two
// user-started programs, and a client written in Python.
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <set>

#include "app/drivers/comapplication.h"
#include "app/drivers/zovcom.h"
#include "app/model/velqdoc.h"
#include "outside/orvel/standin.h"
#include "platform/automation/activation.h"
#include "platform/automation/bus.h"
#include "platform/automation/factory.h"
#include "platform/system/settings.h"
#include "tests/shell_served/served_support.h"
#include "tests/support/deadline.h"
#include "tests/support/private_bus.h"
#include "tests/support/qt_app.h"

using namespace servedtest;

namespace {

// The bus comes before anything connects to it.
class OnPrivateBus : public ::testing::Environment {
 public:
  void SetUp() override { testing_support::PrivateBus(); }
};
const auto* const g_bus = ::testing::AddGlobalTestEnvironment(new OnPrivateBus);

// What the program's notifications carried, as this process received them.
class NotificationLog : public QObject {
  Q_OBJECT
 public:
  std::vector<std::pair<int, int>> received;  // window, code
 public slots:
  void OnNotification(int window, uint message, int code, uint processId) { received.emplace_back(window, code); }
};

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    usleep(10000);
  }
  return true;
}

class BusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::TestApplication();
    ASSERT_TRUE(AfxBusConnect());
  }

  void SetUp() override {
    CSettingsStore& store = CSettingsStore::Instance();
    // The programs this test starts read this test's settings.
    setenv("VELQ_SETTINGS_FILE", store.GetFilePath().c_str(), 1);
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_dir.file("data")));
    store.WriteDword("Software\\Wendmoor", "Language", 9);
    store.WriteDword("Software\\Wendmoor", "AutoCheckLastVer", 0);
    store.WriteString(COrvelApplication::kSettingsKey, COrvelApplication::kAccessCodeValue, "20250117");
    store.WriteString(orvel::kSettingsKey, orvel::kAccessCodeName, "20250117");
    ASSERT_EQ(CLSIDFromProgID(CAppProxy::kProgId, &m_clsid), S_OK);
    ASSERT_TRUE(AfxRegisterServerProgram(CAppProxy::kProgId, m_clsid, VELQ_PROGRAM, "/Automation"));
  }

  void TearDown() override {
    for (int pid : m_started) testing_support::KillProcess(pid);
  }

  // A project file of an empty project.
  std::string MakeProjectFile(const char* name) {
    const std::string path = m_dir.file(name);
    CVELQDoc document;
    EXPECT_TRUE(document.OnNewDocument());
    EXPECT_TRUE(document.DoSave(path.c_str()));
    return path;
  }

  // Starts the program as a user would, with a project file.
  int StartByUser(const std::string& file) {
    const int pid = testing_support::StartProcess(VELQ_PROGRAM, {file});
    if (pid > 0) m_started.push_back(pid);
    return pid;
  }

  static CString RunningOwner() { return AfxBusNameOwner(AfxRunningObjectName(CAppProxy::kProgId)); }

  testing_support::TempDir m_dir;
  CLSID m_clsid{};
  std::vector<int> m_started;
};

TEST_F(BusTest, AClientStartsTheProgramDrivesItAndQuits) {
  IDispatch* app = nullptr;
  DWORD pid = 0;
  ASSERT_EQ(AfxCreateObject(m_clsid, IID_IDispatch, reinterpret_cast<void**>(&app), &pid), S_OK);
  ASSERT_NE(pid, 0u);
  m_started.push_back(static_cast<int>(pid));
  EXPECT_EQ(Method(app, "GetProcessID").AsLong(), static_cast<LONG>(pid));
  EXPECT_FALSE(Get(app, "IsVisible").AsBool());  // no window until the client asks
  Method(app, "SetVisible", {Bool(true)});
  EXPECT_TRUE(Get(app, "IsVisible").AsBool());
  EXPECT_EQ(IdOf(app, "quit"), 14);
  // A started program is not the running object of the user.
  EXPECT_TRUE(RunningOwner().IsEmpty());

  // The project and its cases, across the process boundary.
  const std::string path = m_dir.file("driven.vlq");
  ASSERT_TRUE(Put(app, "ProjectFile", {Text(path.c_str())}).ok());
  IDispatch* project = Get(app, "Project").AsObject();
  ASSERT_TRUE(project);
  IDispatch* group = Get(project, "InputDataGroup").AsObject();
  ASSERT_TRUE(group);
  IDispatch* data = Method(group, "AddInputData").AsObject();
  ASSERT_TRUE(data);
  EXPECT_TRUE(Put(data, "OutputName", {Text("Dash")}).ok());
  EXPECT_EQ(Get(data, "OutputName").AsText(), "Dash");
  const Outcome refused = Put(data, "OutputName", {Text("a/b")});
  EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.text.find("cannot be used"), std::string::npos) << refused.text;
  EXPECT_TRUE(Put(data, "TargetSPL", {Long(1), Doubles({70, 71, 72}, 1)}).ok());
  LONG lower = -1;
  EXPECT_EQ(Get(data, "TargetSPL", {Long(1)}).AsDoubles(&lower), (std::vector<double>{70, 71, 72}));
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(Get(group, "FindInputData", {Text("Dash")}).AsLong(), 0);
  EXPECT_TRUE(Method(app, "Save").AsBool());
  EXPECT_TRUE(std::filesystem::exists(path));

  // The closing notification is a signal of the program's connection.
  NotificationLog log;
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.connect(QString(), "/VELQ", "com.wendmoor.VELQ.Client", "Notification", &log,
                          SLOT(OnNotification(int, uint, int, uint))));
  Put(app, "ClientHWnd", {Long(77)});
  EXPECT_EQ(Get(app, "ClientHWnd").AsLong(), 77);
  Method(app, "Quit");
  EXPECT_TRUE(WaitUntil([&] { return !log.received.empty(); }, 10000));
  ASSERT_FALSE(log.received.empty());
  EXPECT_EQ(log.received[0], std::make_pair(77, 16));
  // Started by the activation, the program is not a child of the test:
  // WaitForExit would not wait for it.
  EXPECT_TRUE(WaitUntil([&] { return !qx_automation::ProcessExists(pid); }, 10000));
  m_started.clear();
  // Every reference to the program that has gone now fails.
  EXPECT_FALSE(Get(data, "OutputName").ok());
  bus.disconnect(QString(), "/VELQ", "com.wendmoor.VELQ.Client", "Notification", &log,
                 SLOT(OnNotification(int, uint, int, uint)));
  data->Release();
  group->Release();
  project->Release();
  app->Release();
}

// The second user-started program stays unregistered; a client's attach
// reaches the first. The first is busy (its warning that the outside
// programs cannot be found is open, and nobody answers it here), so the
// second start keeps its file and shows it in a window of its own.
TEST_F(BusTest, AnAttachReachesTheFirstUserStartedProgram) {
  const std::string file = MakeProjectFile("shared.vlq");
  const int first = StartByUser(file);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitUntil([&] { return !RunningOwner().IsEmpty(); }, 30000));
  EXPECT_EQ(AfxBusProcessId(RunningOwner()), static_cast<DWORD>(first));
  const int second = StartByUser(file);
  ASSERT_GT(second, 0);
  // Give the second its start-up; the name stays the first's.
  QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const QString& name : names->registeredServiceNames().value())
          if (name.startsWith(':') && names->servicePid(name).value() == static_cast<uint>(second)) return true;
        return false;
      },
      30000));
  WaitUntil([] { return false; }, 1500);
  EXPECT_EQ(AfxBusProcessId(RunningOwner()), static_cast<DWORD>(first));

  IUnknown* running = nullptr;
  ASSERT_EQ(GetActiveObject(m_clsid, nullptr, &running), S_OK);
  IDispatch* app = nullptr;
  ASSERT_EQ(running->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&app)), S_OK);
  running->Release();
  EXPECT_EQ(Method(app, "GetProcessID").AsLong(), first);
  EXPECT_TRUE(Get(app, "IsVisible").AsBool());
  EXPECT_EQ(Get(app, "ProjectFile").AsText(), file);
  Method(app, "Quit");
  EXPECT_TRUE(testing_support::WaitForExit(first, 10000));
  app->Release();
}

// Two starts of the program with a file: the second hands its file to the
// first and ends; the first shows that project.
TEST_F(BusTest, ASecondStartHandsItsFileToTheFirstAndEnds) {
  testing_support::ExtendTestDeadline(120);
  // Installed as run.sh installs it: the outside programs are found, so no
  // warning about them holds the first program up.
  for (const char* server : {VELQ_ZOV_SERVER, VELQ_ORVEL_SERVER})
    ASSERT_EQ(QProcess::execute(QString::fromUtf8(server), {QStringLiteral("--register")}), 0) << server;
  const std::string firstFile = MakeProjectFile("first.vlq");
  const std::string secondFile = MakeProjectFile("second.vlq");
  const int first = StartByUser(firstFile);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitUntil([&] { return !RunningOwner().IsEmpty(); }, 30000));
  IUnknown* running = nullptr;
  ASSERT_EQ(GetActiveObject(m_clsid, nullptr, &running), S_OK);
  IDispatch* app = nullptr;
  ASSERT_EQ(running->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&app)), S_OK);
  running->Release();
  EXPECT_EQ(Get(app, "ProjectFile").AsText(), firstFile);

  const int second = StartByUser(secondFile);
  ASSERT_GT(second, 0);
  int status = -1;
  ASSERT_TRUE(testing_support::WaitForExit(second, 30000, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(WaitUntil([&] { return Get(app, "ProjectFile").AsText() == secondFile; }, 10000));
  EXPECT_TRUE(Get(app, "IsVisible").AsBool());
  EXPECT_EQ(AfxBusProcessId(RunningOwner()), static_cast<DWORD>(first));
  app->Release();  // the first program may still be checking the outside programs: it is ended by the fixture
  // The outside programs' entries are this test's.
  for (const char* progId : {"ZOV.Application", "ORVEL2.Application"}) AfxSetOutOfProcess(progId, FALSE);
}

// The data core's served classes.
const char* const kDataCoreProgIds[] = {"QxCore.Element",   "QxCore.ElementList", "QxCore.StringList",
                                        "QxCore.SubsystemTable", "QxCore.Func",   "QxCore.DlfFunc",
                                        "QxCore.PowerFunc", "QxCore.VecFunc",     "QxCore.CavityFunc",
                                        "QxCore.Cavity2Func", "QxCore.MatFunc",   "QxCore.ClfFunc"};

std::string ProgramFileOf(DWORD processId) {
  std::error_code error;
  return std::filesystem::canonical("/proc/" + std::to_string(processId) + "/exe", error).string();
}

// A user start writes the class entries of every class factory of the
// program, the data core's among them. Read back from the settings they
// name the program; a client in another process (Python) creates a data
// core object through the program from them, and so does this process
// through the class table.
TEST_F(BusTest, AUserStartLetsOtherProcessesCreateDataCoreObjectsThroughTheProgram) {
  testing_support::ExtendTestDeadline(120);
  const std::string program = std::filesystem::canonical(VELQ_PROGRAM).string();
  ASSERT_GT(StartByUser(MakeProjectFile("user.vlq")), 0);
  ASSERT_TRUE(WaitUntil([&] { return !RunningOwner().IsEmpty(); }, 30000));
  for (const char* progId : kDataCoreProgIds) {
    SCOPED_TRACE(progId);
    // Server is the entry's last value.
    CString server;
    ASSERT_TRUE(WaitUntil([&] { return CSettingsStore::Instance().ReadString(AfxClassKey(progId), "Server", server); },
                          10000));
    EXPECT_EQ(server, "local");
    qx_automation::ClassEntry entry;
    ASSERT_TRUE(qx_automation::ReadClassEntry(progId, &entry));
    EXPECT_EQ(std::filesystem::canonical(entry.program.GetString()).string(), program);
    EXPECT_EQ(entry.arguments, "/Automation");
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
    EXPECT_TRUE(entry.hasClsid && entry.clsid == clsid);
  }

  QProcess client;
  client.setProcessChannelMode(QProcess::MergedChannels);
  client.start("/usr/bin/python3", {VELQ_DATACORE_CLIENT_SCRIPT, QString::fromStdString(CSettingsStore::Instance().GetFilePath()),
                                    "QxCore.VecFunc"});
  ASSERT_TRUE(client.waitForStarted(10000));
  const bool ended = client.waitForFinished(60000);
  const QString output = QString::fromUtf8(client.readAll());
  ASSERT_TRUE(ended) << output.toStdString();
  EXPECT_EQ(client.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QString::fromStdString("server: " + program + "\n"))) << output.toStdString();
  EXPECT_TRUE(output.contains("name: Spectrum\n")) << output.toStdString();

  CLSID elementClass{};
  ASSERT_EQ(CLSIDFromProgID("QxCore.Element", &elementClass), S_OK);
  IDispatch* element = nullptr;
  DWORD server = 0;
  ASSERT_EQ(AfxCreateObject(elementClass, IID_IDispatch, reinterpret_cast<void**>(&element), &server), S_OK);
  CString owner, path;
  ASSERT_TRUE(AfxBusProxyAddress(element, &owner, &path));
  EXPECT_EQ(AfxBusProcessId(owner), server);
  EXPECT_EQ(ProgramFileOf(server), program);
  EXPECT_TRUE(Put(element, "Name", {Text("Root")}).ok());
  EXPECT_EQ(Get(element, "Name").AsText(), "Root");
  element->Release();
  EXPECT_TRUE(WaitUntil([&] { return !qx_automation::ProcessExists(server); }, 10000));

  // The entries are this test's: later tests serve the classes themselves.
  for (const char* progId : kDataCoreProgIds) CSettingsStore::Instance().DeleteValue(AfxClassKey(progId), "Server");
  for (const char* progId : kDataCoreProgIds) CSettingsStore::Instance().DeleteValue(AfxClassKey(progId), "LocalServer");
}

// The modelling and pre/post server processes started for this test program.
std::set<int> ServerProcesses(const std::string& settingsFile) {
  return testing_support::ProcessesOf({VELQ_ZOV_SERVER, VELQ_ORVEL_SERVER}, settingsFile);
}

// A client in another language: the Python script starts the program by
// automation, makes a project from the base model, adds a case, sets its
// files, materials and targets, runs it, receives the run's end as a
// signal, reads a result and quits.
TEST_F(BusTest, APythonClientRunsACase) {
  // The modelling and pre/post programs as processes of their own, switched
  // to them as a user does (the README).
  for (const char* server : {VELQ_ZOV_SERVER, VELQ_ORVEL_SERVER})
    ASSERT_EQ(QProcess::execute(QString::fromUtf8(server), {QStringLiteral("--register")}), 0) << server;
  const std::string settings = CSettingsStore::Instance().GetFilePath();
  const std::string model = m_dir.file("VELQ_BASE.zov");
  const std::string sample = m_dir.file("sample.orvel");
  std::filesystem::copy_file(VELQ_DATA_DIR "/VELQ_BASE.zov", model);
  std::filesystem::copy_file(VELQ_DATA_DIR "/samples/sample.orvel", sample);
  QProcess client;
  client.setProcessChannelMode(QProcess::MergedChannels);
  client.start("/usr/bin/python3", {VELQ_CLIENT_SCRIPT, VELQ_PROGRAM, QString::fromStdString(m_dir.file("client.vlq")),
                                    QString::fromStdString(sample)});
  ASSERT_TRUE(client.waitForStarted(10000));
  std::set<int> servers;
  QElapsedTimer clock;
  clock.start();
  while (client.state() != QProcess::NotRunning && clock.elapsed() < 300000) {
    const std::set<int> now = ServerProcesses(settings);
    servers.insert(now.begin(), now.end());
    client.waitForFinished(20);
  }
  const bool ended = client.state() == QProcess::NotRunning;
  const QString output = QString::fromUtf8(client.readAll());
  std::printf("%s", output.toUtf8().constData());  // the client's account of what it did
  ASSERT_TRUE(ended) << output.toStdString();
  EXPECT_EQ(client.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("run finished")) << output.toStdString();
  // The case ran against server processes, and none is left.
  EXPECT_GE(servers.size(), 2u);
  EXPECT_TRUE(WaitUntil([&] { return ServerProcesses(settings).empty(); }, 10000));
}

// Nobody watches a program that a client started without a display: its
// messages go to the client, a run whose case cannot run answers False with
// the case's message in the run-failed notification, no window opens and no
// box waits (one would leave a call unanswered and fail the client at its
// time-out), and Quit ends it.
TEST_F(BusTest, AProgramNobodyWatchesTellsItsClientAndWaitsForNobody) {
  testing_support::ExtendTestDeadline(240);
  for (const char* server : {VELQ_ZOV_SERVER, VELQ_ORVEL_SERVER})
    ASSERT_EQ(QProcess::execute(QString::fromUtf8(server), {QStringLiteral("--register")}), 0) << server;
  const std::string settings = CSettingsStore::Instance().GetFilePath();
  const std::string sample = m_dir.file("roof.orvel");
  std::filesystem::copy_file(VELQ_DATA_DIR "/samples/sample.orvel", sample);
  QProcess client;
  client.setProcessChannelMode(QProcess::MergedChannels);
  client.start("/usr/bin/python3", {VELQ_UNATTENDED_CLIENT_SCRIPT, VELQ_PROGRAM,
                                    QString::fromStdString(m_dir.file("unattended.vlq")),
                                    QString::fromStdString(sample)});
  ASSERT_TRUE(client.waitForStarted(10000));
  ASSERT_TRUE(client.waitForFinished(200000)) << "the client did not end";
  const QString output = QString::fromUtf8(client.readAll());
  std::printf("%s", output.toUtf8().constData());
  EXPECT_EQ(client.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("the run failed as it should")) << output.toStdString();
  EXPECT_TRUE(WaitUntil([&] { return ServerProcesses(settings).empty(); }, 10000));
}

// A project with one case that is ready to run: a fitted material, targets
// for every band, the base model and the sample pre/post project beside it.
std::string MakeRunnableProject(const testing_support::TempDir& dir, const char* name) {
  const std::string model = dir.file("VELQ_BASE.zov"), orvel = dir.file("hung.orvel");
  std::filesystem::copy_file(VELQ_DATA_DIR "/VELQ_BASE.zov", model, std::filesystem::copy_options::skip_existing);
  std::filesystem::copy_file(VELQ_DATA_DIR "/samples/sample.orvel", orvel, std::filesystem::copy_options::skip_existing);
  CVELQDoc document;
  EXPECT_TRUE(document.OnNewDocument());
  CVELQProject* project = document.GetProject();
  project->SetBaseModelPath(model.c_str());
  for (double hz : {100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000})
    project->GetFrequencyLabels().AddTail(CZovCOM_Data::FormatFrequencyLabel(hz));
  CVELQInputData* data = project->GetInputDataGroup()->AddInputData(model.c_str());
  data->SetName("Hung");
  EXPECT_TRUE(data->SetOutputName("Hung"));
  data->SetORVELPath(orvel.c_str());
  CMaterialRecord wool;
  wool.number = 1;
  wool.text[0] = "Fibres";
  wool.text[2] = "10 Glass wool 16";
  wool.tableIndex = 0;
  wool.param[0].Init("16", -1, 0);
  wool.param[0].upperBound = "20";
  wool.param[0].lowerBound = "12";
  data->InsertMaterialSorted(wool);
  for (int i = 0; i < 2; ++i) {
    data->Exp(i).SetSize(18);
    data->TargetSPL(i).SetSize(18);
    for (int b = 0; b < 18; ++b) {
      data->Exp(i)[b] = 0.5;
      data->TargetSPL(i)[b] = 70.0 + i;
    }
  }
  const std::string path = dir.file(name);
  EXPECT_TRUE(document.DoSave(path.c_str()));
  return path;
}

// A client's Quit while a case waits on a modelling program that hangs in a
// call: the run is stopped, the outside programs the program started are
// ended, and the program ends, all within ten seconds.
// The served Quit, and the server's own Quit asked by the client that started
// the program: both end the program as its Quit does.
class QuitDuringARunTest : public BusTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QuitDuringARunTest, QuitDuringARunWhoseModellingProgramHangsEndsEverythingWithinTenSeconds) {
  const bool asServer = GetParam();
  testing_support::ExtendTestDeadline(120);
  ASSERT_EQ(QProcess::execute(QString::fromUtf8(VELQ_ORVEL_SERVER), {QStringLiteral("--register")}), 0);
  const std::string settings = CSettingsStore::Instance().GetFilePath();
  const std::string path = MakeRunnableProject(m_dir, "hung.vlq");
  CLSID zov{};
  ASSERT_EQ(CLSIDFromProgID("ZOV.Application", &zov), S_OK);
  ASSERT_TRUE(AfxRegisterServerProgram("ZOV.Application", zov, VELQ_HANGING_ZOV_SERVER, ""));

  IDispatch* app = nullptr;
  DWORD pid = 0;
  ASSERT_EQ(AfxCreateObject(m_clsid, IID_IDispatch, reinterpret_cast<void**>(&app), &pid), S_OK);
  m_started.push_back(static_cast<int>(pid));
  ASSERT_TRUE(Method(app, "OpenProjectFile", {Text(path.c_str())}).AsBool());
  IDispatch* project = Get(app, "Project").AsObject();
  ASSERT_TRUE(project);

  // Once the modelling program hangs in the case's first call to it, the client quits.
  std::set<int> hanging;
  QElapsedTimer sinceQuit;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    hanging = testing_support::ProcessesOf({VELQ_HANGING_ZOV_SERVER}, settings);
    if (hanging.empty() || sinceQuit.isValid()) return;
    poll.stop();
    QThread::msleep(500);  // in its call by now
    sinceQuit.start();
    if (asServer) {
      CString server;
      ASSERT_TRUE(AfxBusProxyAddress(app, &server, nullptr));
      AfxBusAskToQuit(server);
    } else {
      EXPECT_TRUE(Method(app, "Quit").ok());
    }
  });
  poll.start(50);
  const Outcome run = Method(project, "VELQRun", {Bool(true)});
  poll.stop();
  ASSERT_TRUE(sinceQuit.isValid()) << "the modelling program never started";
  // The run's answer, if it came before the program ended, is that it failed.
  if (run.ok()) {
    EXPECT_FALSE(run.AsBool());
  }
  EXPECT_TRUE(WaitUntil([&] { return !qx_automation::ProcessExists(pid); }, 10000 - sinceQuit.elapsed()))
      << "the program still runs " << sinceQuit.elapsed() << " ms after Quit";
  EXPECT_TRUE(WaitUntil([&] { return testing_support::ProcessesOf({VELQ_HANGING_ZOV_SERVER, VELQ_ORVEL_SERVER},
                                                                   settings).empty(); },
                        std::max<qint64>(0, 10000 - sinceQuit.elapsed())))
      << "an outside program still runs " << sinceQuit.elapsed() << " ms after Quit";
  EXPECT_LT(sinceQuit.elapsed(), 10000);
  m_started.clear();
  project->Release();
  app->Release();
}

INSTANTIATE_TEST_SUITE_P(ServedOrServer, QuitDuringARunTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Server" : "Served"; });

}  // namespace

#include "bus_test.moc"
