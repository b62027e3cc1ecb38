// The bearing capacities the footing is checked against.
#pragma once

namespace soilfem {

// Prandtl's factors for a weightless soil: Nq = e^(pi tan Phi) tan^2(45 +
// Phi/2), Nc = (Nq - 1) cot Phi, and 2 + pi at Phi = 0.
double prandtl_nq(double phi_degrees);
double prandtl_nc(double phi_degrees);

// The mean pressure at collapse, c Nc + q Nq, for a weightless soil: a strip
// (smooth or rough alike), or a circular footing on a Tresca soil (Nc 5.69
// smooth, 6.05 rough, from the method of characteristics; Nq 1); NaN where
// no closed form is known (circular with friction).
double bearing_closed_form(double c, double phi_degrees, double q, bool circular, bool rough);

} // namespace soilfem
