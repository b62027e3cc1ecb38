// Mohr-Coulomb stress return with tension cut-off, in principal space.
// Compression positive, ordered from the most compressive: s1 >= s2 >= s3.
#pragma once

namespace soil {

// iArea: 1 edge s2 = s3, 2 general, 3 edge s1 = s2; anything else stops the
// process. iPlastic: 0 elastic, 1 surface alone, 2 cut-off alone or corner.
void mc_tens(const int& iArea, const double& G, const double& nu, const double& sPhi,
             const double& sPsi, const double& cCosPhi, const double& TensLim,
             const double* SigPrTrial, double* SigPrNew, int& iPlastic);

} // namespace soil
