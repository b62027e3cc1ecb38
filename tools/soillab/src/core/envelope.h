// Response envelopes: from one state, increments of one size in N
// directions of a plane, of strain (the stress response) and of stress
// (the strain response), each from that same state. Their picture shows a
// model's incremental non-linearity and the direction of its plastic flow.
#pragma once

#include <string>
#include <vector>

#include "core/loading_path.h"
#include "core/point.h"

namespace soillab {

// The plane the directions lie in: the Rendulic plane of an axisymmetric
// state (axis 1 against sqrt(2) times the mean of 22 and 33), or two
// components x and y.
struct EnvelopePlane {
  bool rendulic = true;
  int x = 0, y = 1; // components, when not Rendulic
};

// "rendulic", or two components "11,22"; InputError otherwise.
EnvelopePlane parse_envelope_plane(const std::string& text, const std::string& what);
// Its axes in words, for the metadata: "11" and "sqrt(2) (22 + 33)/2".
std::string plane_axis(const EnvelopePlane& plane, bool y);
// Whether a state is axisymmetric about axis 1: sig22 = sig33 and no shear.
bool axisymmetric(const Vec6& sig);

struct EnvelopeSettings {
  EnvelopePlane plane;
  int directions = 16;
  double strain_size = 1e-4, stress_size = 1.0; // of each increment, in the plane
};

struct EnvelopeRow {
  bool stress_probe = false; // the increment is of stress, the response of strain
  int direction = 0;         // 1 to N
  double angle = 0.0;        // degrees from the plane's x axis
  Vec6 dstrain{}, dsig{};    // increment and response, tension positive, engineering shears
  double dpw = 0.0;
  int iPlastic = 0, iterations = 0;
  bool converged = true; // a stress probe the material cannot carry has no response (NaN)
  std::string abort;     // the model's AbortFlag in the probe, which has no response then
};

// The strain probes, then the stress probes, each one step iStep from
// start; the point's committed state is start for every one. An interrupt
// (stop_requested) ends them after the probe in hand.
std::vector<EnvelopeRow> response_envelope(MaterialPoint& point, const PointState& start, int iStep,
                                           const EnvelopeSettings& settings);

// A row's coordinates in the plane: of its strain and of its stress increment.
double plane_coordinate(const EnvelopePlane& plane, const Vec6& v, bool y);

} // namespace soillab
