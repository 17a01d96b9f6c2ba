// The preparation's command line.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "geometry/frequency_settings.h"

namespace prepare {

// The frequency settings and their max_side() as the check has them.
struct PrepareOptions : geometry::FrequencySettings {
  bool json = false;
  bool help = false;
  bool refine = true;
  // Open edges facing another across a gap at most this wide (model units)
  // are joined; 0 joins none.
  double weld_distance = 0.0;
  // Bisection instead of the remesh: the surface exactly as it was.
  bool refine_only = false;
  // Closed bodies that overlap or touch are left apart instead of united.
  bool keep_bodies = false;
  // Neighbouring facets whose normals differ by more than this meet at a
  // sharp edge, which the remesh keeps.
  double feature_angle_degrees = 30.0;
  // How far the remesh may move the surface; 0 for the default
  // (remesh_step.h).
  double max_deviation = 0.0;
  std::string input;
  std::string output = "STL_Model.stl";
};

// The text --help prints; the defaults named in it are the deck's own.
std::string usage();

// Reads the arguments after the program name. Returns an empty string, or
// the one-line reason the command line is not usable.
std::string parse_options(std::span<const std::string_view> arguments, PrepareOptions& options);

}  // namespace prepare
