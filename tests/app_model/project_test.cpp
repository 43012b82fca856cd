/*
 * Drives a project, its option list, its input group and the document around it, and checks what
 * callers can read back. Progress and run option live as entries in one list, so some tests edit
 * that list directly and then go through the project's getters and setters. The document host, the
 * project file path and the message queue outlast a single project, so tests that depend on them
 * install, clear or drain them around the calls they check.
 */
#include <gtest/gtest.h>

#include "app/drivers/zovcom.h"
#include "app/model/paths.h"
#include "tests/app_model/project_fixtures.h"
#include "tests/support/test_support.h"

using namespace project_fixtures;

namespace {

TEST(ProjectTest, NewProject) {
  CVELQProject project;
  EXPECT_EQ(project.GetName(), "VELQ Project");
  EXPECT_EQ(project.GetID(), 87);
  EXPECT_EQ(project.GetParent(), nullptr);
  ASSERT_EQ(project.GetQxStdDataList()->GetSize(), 1);
  EXPECT_TRUE((*project.GetQxStdDataList())[0]->IsKindOf(RUNTIME_CLASS(CQxStdUIntData)));
  EXPECT_EQ(project.GetProgress(), 0u);
  EXPECT_EQ(project.GetRunOption(), 0);
  ASSERT_NE(project.GetInputDataGroup(), nullptr);
  EXPECT_EQ(project.GetInputDataGroup()->GetParent(), &project);
}

TEST(ProjectTest, ProgressMovesOnlyAsAsked) {
  CVELQProject project;
  project.SetProgress(1020);
  // RaiseProgress refuses a lower value and leaves 1020 in place; SetProgress below takes any
  // step, even back from 1040 to 1000.
  EXPECT_FALSE(project.RaiseProgress(1000));
  EXPECT_EQ(project.GetProgress(), 1020u);
  EXPECT_TRUE(project.RaiseProgress(1040));
  EXPECT_EQ(project.GetProgress(), 1040u);
  project.SetProgress(1000);
  EXPECT_EQ(project.GetProgress(), 1000u);
}

TEST(ProjectTest, MissingOrForeignOptionsAreCreated) {
  CVELQProject project;
  CQxStdDataList& options = *project.GetQxStdDataList();
  // A file without the progress option, and one that stores it as another kind.
  options.DeleteAll();
  // With no entry to read, progress counts as 0, and raising it creates the entry.
  EXPECT_EQ(project.GetProgress(), 0u);
  EXPECT_TRUE(project.RaiseProgress(1000));
  EXPECT_EQ(project.GetProgress(), 1000u);
  options.DeleteAll();
  options.Add(new CQxStdStringData(5, "keep"));
  // The progress ID held by a signed entry: SetProgress must swap in an unsigned one at index 1
  // without disturbing the unrelated entry at index 0.
  options.Add(new CQxStdIntData(CVELQProject::kProgressOptionID, 1060));
  project.SetProgress(1020);
  EXPECT_EQ(project.GetProgress(), 1020u);
  ASSERT_EQ(options.GetSize(), 2);  // replaced in its place
  EXPECT_EQ(options[0]->GetID(), 5);
  EXPECT_TRUE(options[1]->IsKindOf(RUNTIME_CLASS(CQxStdUIntData)));

  // The run option has no entry until it is first set, so the list grows from 2 to 3. Setting 0
  // later keeps that entry.
  project.SetRunOption(1);
  EXPECT_EQ(project.GetRunOption(), 1);
  ASSERT_EQ(options.GetSize(), 3);
  project.SetRunOption(0);
  EXPECT_EQ(options.GetSize(), 3);
  EXPECT_EQ(project.GetRunOption(), 0);
}

TEST(ProjectTest, GroupIsReplacedButNeverRemoved) {
  CVELQProject project;
  auto* group = new CVELQInputDataGroup;
  group->AddInputData("/m/a.zov");
  project.SetInputDataGroup(group);
  EXPECT_EQ(project.GetInputDataGroup(), group);
  EXPECT_EQ(group->GetParent(), &project);
  // Null is ignored, so callers can rely on the project having a group.
  project.SetInputDataGroup(nullptr);
  EXPECT_EQ(project.GetInputDataGroup(), group);
}

TEST(ProjectTest, ModelPathAndLabels) {
  testing_support::TempDir dir;
  const CString folder = CString(dir.path().string()) + "/";
  SetProjectFilePath(folder + "p.velq");
  CVELQProject project;
  project.SetBaseModelPath("/install/VELQ_BASE_NI.zov");
  // Kind 2 puts the prefixed name beside the base model, kind 1 beside the project file, and kind
  // 0 gives the base model path unchanged. Kind 1 therefore needs the project file path set first.
  EXPECT_EQ(project.GetModelPath(2), "/install/[VELQ]VELQ_BASE_NI.zov");
  EXPECT_EQ(project.GetModelPath(1), folder + "[VELQ]VELQ_BASE_NI.zov");
  EXPECT_EQ(project.GetModelPath(0), "/install/VELQ_BASE_NI.zov");
  SetProjectFilePath("");
  // Four characters wide, like the band range a new case starts with.
  const struct {
    double hz;
    const char* label;
  } labels[] = {{100.0, " 100"}, {125.0, " 125"}, {999.6, "1000"}, {5000.0, "5000"}, {31.5, "  32"},
                {12500.0, "12500"}, {0.0, "   0"}};
  // Values round to whole hertz and are padded on the left: 31.5 becomes 32 with two spaces. 12500
  // is longer than four characters and is not cut.
  for (const auto& c : labels) EXPECT_EQ(CZovCOM_Data::FormatFrequencyLabel(c.hz), c.label) << c.hz;
  const CVELQInputData fresh;
  EXPECT_EQ(CZovCOM_Data::FormatFrequencyLabel(100.0), fresh.GetStartFreq());
  EXPECT_EQ(CZovCOM_Data::FormatFrequencyLabel(5000.0), fresh.GetEndFreq());

  // Drained first, so that the single message counted below comes from the failed read.
  testing_support::TakeMessages();
  EXPECT_FALSE(project.ReadFrequencyList("/install/VELQ_BASE_NI.zov"));
  EXPECT_TRUE(project.GetFrequencyLabels().IsEmpty());
  EXPECT_EQ(testing_support::TakeMessages().size(), 1u);
}

TEST(ProjectTest, NewDocumentStartedByAUser) {
  ScopedDocHost scope;
  scope.host.standAlone = TRUE;
  testing_support::TakeMessages();
  CVELQDoc doc;
  EXPECT_EQ(CVELQDoc::GetDocument(), &doc);
  // A stand-alone start asks the host for a project, and the host's failure becomes the return
  // value and message 5007. Success gives 5008 instead.
  EXPECT_FALSE(doc.OnNewDocument());
  EXPECT_EQ(scope.host.makeProjectCalls, 1);
  std::vector<MessageBoxRequest> messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].textId, 5007u);

  scope.host.makeProjectSucceeds = TRUE;
  EXPECT_TRUE(doc.OnNewDocument());
  messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].textId, 5008u);

  // The served application's new document asks nothing.
  EXPECT_TRUE(doc.NewDocument("/p/new.velq"));
  // Two calls came from OnNewDocument and the third from NewDocument, which uses the host too but
  // posts no message.
  EXPECT_EQ(scope.host.makeProjectCalls, 3);
  EXPECT_TRUE(testing_support::TakeMessages().empty());
}

TEST(ProjectTest, ViewsAreToldOfANewProject) {
  struct View : IDocumentView {
    int updates = 0;
    void OnUpdate(IDocumentView*, LPARAM, CObject*) override { ++updates; }
  } view;
  ScopedDocHost scope;
  CVELQDoc doc;
  doc.AddView(&view);
  // The host is not stand-alone here, so this succeeds even though its makeProjectSucceeds is
  // still FALSE.
  ASSERT_TRUE(doc.OnNewDocument());
  EXPECT_EQ(view.updates, 1);
  doc.RemoveView(&view);
}

}  // namespace
