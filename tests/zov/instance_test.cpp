// Instances of "ZOV.Application": one per activation with its own id, edits
// that only Save keeps, and references that fail once their instance ended.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/automation/instance.h"
#include "tests/zov/zov_client.h"
#include "tests/zov_physics/samples.h"

namespace {

using namespace zovtest;

std::string TrimmedModel(const testing_support::TempDir& dir) {
  return ModelWithTrims(dir, "model.zov",
                        {TrimJson(1.0, {LayerJson(samples::fibre(), TypeString("Fibres", "Felt"))})});
}

// Edits of the kinds the engine makes: a model project copy and a layer value.
void Edit(Session& session) {
  session.Project().Call("CopyModelProject", {I4(0), Str("wTrim"), Bool(true)});
  session.Trim(0, "Cav Upr", 0).Get("Layer", {I4(0)}).Put("Density", {R8(55.0)});
}

struct Seen {
  LONG models;
  double density;
};

Seen Look(Session& session) {
  return {session.Project().Long("ModelProjectCount"),
          session.Trim(0, "Cav Upr", 0).Get("Layer", {I4(0)}).Num("Density")};
}

TEST(Instances, EachActivationIsANewInstanceWithItsOwnId) {
  Session a, b;
  const LONG idA = a.InstanceId();
  const LONG idB = b.InstanceId();
  EXPECT_NE(idA, idB);
  EXPECT_NE(idA, static_cast<LONG>(getpid()));
  EXPECT_TRUE(AfxIsInstanceRunning(static_cast<DWORD>(idA)));
  // Nothing is shared: a project opened in one is not open in the other.
  ASSERT_TRUE(a.Open(DataFile("VELQ_BASE.zov")));
  EXPECT_FALSE(a.Project().IsNull());
  EXPECT_TRUE(b.Project().IsNull());
}

TEST(Instances, EditsNotSavedAreGoneWhenTheInstanceEnds) {
  testing_support::TempDir dir;
  const std::string path = TrimmedModel(dir);
  {
    Session session;
    ASSERT_TRUE(session.Open(path));
    Edit(session);
    EXPECT_EQ(Look(session).models, 2);
    EXPECT_EQ(AfxEndInstance(static_cast<DWORD>(session.InstanceId())), S_OK);
  }
  Session reopened;
  ASSERT_TRUE(reopened.Open(path));
  const Seen seen = Look(reopened);
  EXPECT_EQ(seen.models, 1);
  EXPECT_EQ(seen.density, samples::fibre().density);
}

TEST(Instances, SavedEditsSurviveTheInstance) {
  testing_support::TempDir dir;
  const std::string path = TrimmedModel(dir);
  {
    Session session;
    ASSERT_TRUE(session.Open(path));
    Edit(session);
    EXPECT_TRUE(session.Project().CallFlag("Save"));
    EXPECT_EQ(AfxEndInstance(static_cast<DWORD>(session.InstanceId())), S_OK);
  }
  Session reopened;
  ASSERT_TRUE(reopened.Open(path));
  const Seen seen = Look(reopened);
  EXPECT_EQ(seen.models, 2);
  EXPECT_EQ(seen.density, 55.0);
  EXPECT_EQ(reopened.Model(1).Text("Name"), "wTrim");
}

// The forced shutdown ends the instance by its id; whatever the client still
// holds then fails as a call to a server that is gone: an exception, never a
// crash, whether the member is called by DISPID or by name.
TEST(Instances, ReferencesToAnEndedInstanceRaise) {
  testing_support::TempDir dir;
  Session session;
  ASSERT_TRUE(session.Open(TrimmedModel(dir)));
  Obj project = session.Project();
  Obj layer = session.Trim(0, "Cav Upr", 0).Get("Layer", {I4(0)});
  const DISPID density = layer.D().GetDispID("Density");
  const DISPID count = project.D().GetDispID("ModelProjectCount");
  ASSERT_NE(density, DISPID_UNKNOWN);
  ASSERT_EQ(AfxEndInstance(static_cast<DWORD>(session.InstanceId())), S_OK);

  double value = 0.0;
  try {
    layer.D().GetProperty(density, nullptr, VT_R8, &value);
    ADD_FAILURE() << "no exception";
  } catch (const COleException& e) {
    EXPECT_EQ(e.m_sc, RPC_S_SERVER_UNAVAILABLE_HR);
  }
  LONG models = 0;
  EXPECT_THROW(project.D().GetProperty(count, nullptr, VT_I4, &models), COleException);
  EXPECT_THROW(project.Long("ModelProjectCount"), COleException);
  EXPECT_THROW(session.App().Do("CloseProjectFile"), COleException);
}

// The application object's own lifetime: released by its last client, the
// instance ends by itself and its unsaved edits with it.
TEST(Instances, ReleasingTheLastReferenceEndsTheInstance) {
  DWORD id = 0;
  {
    Session session;
    id = static_cast<DWORD>(session.InstanceId());
    ASSERT_TRUE(session.Open(DataFile("VELQ_BASE.zov")));
    EXPECT_TRUE(AfxIsInstanceRunning(id));
  }
  EXPECT_FALSE(AfxIsInstanceRunning(id));
}

}  // namespace
