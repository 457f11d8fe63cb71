// Profiles of a table: what many installed RGB profiles hold in place of a
// matrix, and what takes Little CMS's slower path.
#pragma once

#include <lcms2.h>

namespace pellmar::test {

// Gives profile (of version 2) an A-to-B table of that many points an axis,
// sampled from source's own colours, which takes the place of its matrix
// and tone curves.
inline void AddTable(cmsHPROFILE profile, cmsHPROFILE source, int points) {
  cmsSetProfileVersion(profile, 2.1);
  cmsHPROFILE xyz = cmsCreateXYZProfile();
  cmsHTRANSFORM toXyz =
      cmsCreateTransform(source, TYPE_RGB_16, xyz, TYPE_XYZ_16, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  cmsPipeline* table = cmsPipelineAlloc(nullptr, 3, 3);
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(points), 3, 3, nullptr);
  cmsStageSampleCLut16bit(
      grid,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void* transform) -> cmsInt32Number {
        cmsDoTransform(transform, in, out, 1);
        return TRUE;
      },
      toXyz, 0);
  cmsPipelineInsertStage(table, cmsAT_BEGIN, grid);
  cmsWriteTag(profile, cmsSigAToB0Tag, table);
  cmsPipelineFree(table);
  cmsDeleteTransform(toXyz);
  cmsCloseProfile(xyz);
}

}  // namespace pellmar::test
