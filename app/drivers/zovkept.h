#pragma once
// What the only user of a modelling-program instance keeps of it between
// calls (CZovApplication::Kept): the objects and texts that nothing but its
// own calls can change, so that a run does not fetch them again for every
// evaluation. Each part is read the first time it is asked for, in the order
// a plain walk reads it, and kept from then on.
//
// The wrapper empties it whenever it starts, opens, closes, copies, removes,
// imports into or lets go of something, so nothing kept outlives the
// project or the program instance it came from, and nothing kept stands for
// an object the program has replaced.
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/drivers/zovcom.h"

// One layer (or damping layer) of a trim, the lines of its type text and,
// once asked for, its thickness (which no parameter changes).
struct CZovKeptLayer {
  BOOL read = FALSE;     // asked of the program
  BOOL present = FALSE;  // the program gave one
  CZovCOM_LayerMaterial layer;
  CString lines[6];
  BOOL thicknessRead = FALSE;
  double thickness = 0.0;
};

// One trim of a face and, once asked for, its layers and damping layers:
// [0] the layers, [1] the damping layers, their count (-1: not read) and
// each layer the first time it is visited.
struct CZovKeptTrim {
  BOOL read = FALSE;
  BOOL present = FALSE;
  CZovCOM_Trim trim;
  LONG layerCount[2] = {-1, -1};
  std::vector<CZovKeptLayer> layers[2];
};

// A trim face and, once asked for, its trim count (-1: not read) and each
// trim the first time it is visited.
struct CZovKeptFace {
  CZovCOM_TrimFace face;
  LONG trimCount = -1;
  std::vector<CZovKeptTrim> trims;
};

class CZovKeptObjects {
 public:
  // The faces of a plate in a model project, by model project, plate and
  // cavity: the one toward the cavity first, the other second.
  using FaceKey = std::tuple<LONG, std::string, std::string>;
  struct FacePair {
    CZovKeptFace toward;
    CZovKeptFace other;
  };

  void Clear() { *this = CZovKeptObjects(); }

  LONG modelProjectCount = -1;  // -1: not read
  std::map<LONG, CZovCOM_ModelProject> modelProjects;
  std::map<FaceKey, FacePair> faces;
  // The result of the last solve: held, so that the program's result object
  // (and what the connection knows of its members) stays known from one
  // solve to the next.
  CZovCOM_ResultData lastResult;
  // The DISPIDs of the members of the spectra the results hand out, each
  // new: looked up on the first spectrum.
  std::map<std::string, DISPID> spectrumMembers;
};
