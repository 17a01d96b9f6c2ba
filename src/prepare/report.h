// What a preparation run says it read and did: the human summary and the
// JSON object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/solids.h"
#include "prepare/mend.h"
#include "prepare/options.h"
#include "prepare/remesh_step.h"
#include "reading/model_reader.h"

namespace prepare {

struct PrepareReport {
  reading::ModelFormat format = reading::ModelFormat::ascii;
  std::int64_t facets_in = 0;
  std::int64_t facets_out = 0;
  const MendedModel* mended = nullptr;  // the counts and what remains
  bool refined = false;                 // refinement ran (it may have cut nothing)
  double longest_edge_in = 0.0;         // infinite when longer than the largest double
  double longest_edge_out = 0.0;
  double max_side = 0.0;               // wavelength / K
  const RemeshStep* remesh = nullptr;  // the remesh's figures, when it ran
  // Why the remesh could not run and bisection refined instead; `remeshed`
  // when it was not refused.
  geometry::RemeshStatus remesh_refused = geometry::RemeshStatus::remeshed;
  const RemeshStep* remesh_declined = nullptr;  // a remesh that ran but was not kept
  // The bodies that overlap or touch: united, left apart (--keep-bodies),
  // or not to be united (the lines of their shells' first facets).
  const geometry::Union* bodies = nullptr;
  bool keep_bodies = false;
  std::vector<std::int64_t> refused_lines;
  // Written and ready: facets left, no open, non-manifold or misoriented
  // edge, and no edge longer than max_side.
  bool ready = false;
};

bool is_ready(const MendedModel& mended, std::int64_t facets_out, double longest_edge_out,
              double max_side);

// No shell dropped whole, none that could not be united, and no facets left
// cutting through each other.
bool bodies_ready(const PrepareReport& report);

// One object with exactly the keys format, facets_in, facets_out,
// welded_edges, widest_gap_closed, near_coincident_corners, dropped_nonfinite,
// dropped_degenerate, dropped_duplicate, flipped_facets, internal_walls,
// dropped_shells, bodies_united, unions, not_united, intersecting_pairs,
// shells_turned_outward, cavities, cavities_turned_inward, open_edges,
// nonmanifold_edges, refined, longest_edge_in, longest_edge_out, ready, and
// after refined the method ("remesh", "bisection" or "none"); after a
// remesh also equilateral_estimate, smallest_angle_in, smallest_angle_out,
// largest_aspect_ratio_in, largest_aspect_ratio_out, max_deviation,
// largest_deviation, area_change, volume_change (relative), sharp_edges,
// sharp_edges_kept. Strict JSON: a length
// that is not finite is null.
std::string render_json(const PrepareReport& report);

// The summary for a person: what was read, what was done, what remains.
// IN and OUT are named as options.input and options.output give them, to
// be shown as they are (the caller escapes them for a terminal).
std::string render_summary(const PrepareReport& report, const PrepareOptions& options);

}  // namespace prepare
