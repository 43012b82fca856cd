#include "outside/zov/zovimport.h"

#include <cstdio>

#include "outside/zov/zovmodel.h"

namespace {

CZsLayerMaterial* MakeLayer(const ZsImportedLayer& imported, CZsTrim* owner) {
  auto* layer = new CZsLayerMaterial(owner);
  layer->m_typeString = imported.typeString;
  layer->m_params = imported.params;
  layer->m_shearModulus = imported.shearModulus;
  layer->m_eDependsOnFreq = imported.eDependsOnFreq;
  layer->m_youngs = imported.youngs;
  return layer;
}

void LogImportError(const char* operation, const CString& text) {
  std::fprintf(stderr, "ZOV.Application: %s: %s\n", operation, text.GetString());
  std::fflush(stderr);
}

}  // namespace

void ApplyImportedTrims(CZsModelProject& model, const std::vector<ZsImportedPlate>& plates) {
  const unsigned bands = model.Data()->GetFreqCount();
  for (const ZsImportedPlate& imported : plates) {
    CZsSubsystemTrims* entry = model.Trims()->Find(imported.plate);
    if (!entry) continue;
    for (int f = 0; f < 2; ++f) {
      CZsTrimFace* face = entry->Face(f);
      face->m_trims.clear();
      for (const ZsImportedTrim& source : imported.faces[f]) {
        auto* trim = new CZsTrim(source.appliedArea, bands);
        trim->m_dr = source.dr;
        for (const ZsImportedLayer& layer : source.layers) trim->m_layers.emplace_back(MakeLayer(layer, trim));
        for (const ZsImportedLayer& layer : source.dampingLayers)
          trim->m_dampingLayers.emplace_back(MakeLayer(layer, trim));
        face->m_trims.emplace_back(trim);
      }
      face->m_modified = TRUE;
    }
  }
}

bool ImportTrimsFromFile(CZsModelProject& model, const CString& path, const std::vector<LONG>& worksheets) {
  LogImportError("ImportORVELFromFile", "reading pre/post projects is not available yet");
  return false;
}

bool ImportTrimsFromApplication(CZsModelProject& model, IDispatch* application, const std::vector<LONG>& worksheets) {
  LogImportError("ImportORVELFromIDispatch", "reading pre/post projects is not available yet");
  return false;
}
