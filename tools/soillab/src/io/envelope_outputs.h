// The files of a response envelope: NAME.csv (one row per direction, the
// strain probes first), NAME.json (what produced it and from which state)
// and NAME.gp, the picture of both envelopes.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/envelope.h"
#include "io/csv_schema.h"

namespace soillab {

// The CSV's columns; unit is the stress unit.
std::vector<CsvColumn> envelope_columns(const std::string& unit);
std::vector<double> envelope_values(const EnvelopePlane& plane, const EnvelopeRow& row);
// Each column's meaning with its sign, for the metadata and the README.
std::string envelope_column_meaning(const std::string& name, const EnvelopePlane& plane);

// The gnuplot script of stem's CSV: the stress responses of the strain
// probes, the strain responses of the stress probes. marked_unit is the
// stress unit with the catalogue's markup; title a plain text.
std::string envelope_script(const std::string& stem, const EnvelopePlane& plane, const std::string& marked_unit,
                            const std::string& title);

} // namespace soillab
