#pragma once
// The import of trims from a pre/post project, from its file or from its
// running application object: each scanned plate's trims are replaced by
// the areas of the pre/post project, one trim per area with its layers.
// A failed import changes nothing and says why on the standard error stream.
#include <vector>

#include "outside/zov/zovtrims.h"
#include "platform/automation/idispatch.h"

class CZsModelProject;

struct ZsImportedLayer {
  CString typeString;
  zov::LayerParams params;  // without Young's modulus points
  double shearModulus = 0.0;
  BOOL eDependsOnFreq = FALSE;
  ZsYoungsPoints youngs;
};

struct ZsImportedTrim {
  double appliedArea = 0.0;  // share of the plate
  double dr = 0.0;
  std::vector<ZsImportedLayer> layers;         // from the plate to the cavity
  std::vector<ZsImportedLayer> dampingLayers;  // bonded to the plate
};

// The trims of one plate, per face.
struct ZsImportedPlate {
  CString plate;
  std::vector<ZsImportedTrim> faces[2];
};

// Replaces the trims of each listed plate that the model has (both faces);
// the new trims are not user-defined and are computed on the next update.
void ApplyImportedTrims(CZsModelProject& model, const std::vector<ZsImportedPlate>& plates);

// The worksheets of the list, read from a .orvel file or from the pre/post
// program's application object; FALSE when they cannot be read.
bool ImportTrimsFromFile(CZsModelProject& model, const CString& path, const std::vector<LONG>& worksheets);
bool ImportTrimsFromApplication(CZsModelProject& model, IDispatch* application, const std::vector<LONG>& worksheets);
