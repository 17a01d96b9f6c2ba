// Facets that cut through one another, and bodies united into one.
//
// Two member facets intersect when they have a point in common that is not
// a vertex or an edge they share: facets that share an edge and meet only
// along it, or share a corner and meet only there, do not intersect. Facets
// that share an edge intersect only when they lie in one plane on the same
// side of it (one folded onto the other); facets that share a corner
// intersect when the side opposite the corner of either touches the other.
// Every decision is an exact orientation predicate on the coordinates as
// given; nothing is computed in rounded arithmetic.
//
// Cost: the member facets are ordered along a space-filling curve through
// their boxes' centres, and a tree of boxes over runs of eight is built on
// that order; the tree is walked against itself, so only facets whose boxes
// overlap are ever compared, never all pairs. Memory: about 40 bytes per
// facet (its box in single precision, rounded outward, its place in the
// order, and a flag), and a few bytes per run.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "geometry/edge_topology.h"
#include "geometry/facet_soup.h"
#include "geometry/shells.h"
#include "geometry/vertex_merge.h"

namespace geometry {

struct Intersections {
  std::int64_t pairs = 0;
  // Every facet of at least one intersecting pair, ascending.
  std::vector<std::uint32_t> facets;
};

// The intersecting pairs among the member facets. With a merge, the facets
// are taken at their vertices' positions and `vertex_ids` are the merge's;
// without one (null), the corners must already sit there.
Intersections find_intersections(std::span<const Triangle> triangles, const VertexMerge* merge,
                                 std::span<const VertexIds> vertex_ids,
                                 std::span<const FacetRole> roles);

// Closed bodies that overlap or touch, united into one closed surface.
//
// Bodies are the closed shells; two are joined into one group when a facet
// of one intersects a facet of the other, and each group of more than one
// is replaced by the surface of its union (CGAL's corefinement, which cuts
// the facets where they cross and keeps what lies outside every other
// body). A cavity that meets no other shell keeps its facets and stays a
// cavity of the united body. A group is left as it is, and each of its
// shells named, when one of them cannot be united: open, flat, facing the
// wrong way for its depth, a cavity, or cutting through itself.
struct Union {
  enum class Status : std::uint8_t { nothing_to_do, united, refused };
  Status status = Status::nothing_to_do;
  // The model: shells outside any group as they were, then each group's
  // union. Only meaningful when united.
  std::vector<Triangle> facets;
  // Per facet of `facets`, the facet it was read as, or NO_FACET for a facet
  // of a union.
  std::vector<std::uint32_t> source;
  std::int64_t bodies_united = 0;  // shells that went into a union
  std::int64_t unions = 0;         // groups united
  // The first facet (a number of the input) of each shell that could not be
  // united, ascending; the pairs that still intersect.
  std::vector<std::uint32_t> refused_shells;
  std::int64_t intersecting_pairs_left = 0;
};

// `facets` as mended: corners at their vertices' positions, each closed
// shell facing as its depth asks, no copies or walls. With `unite` false
// nothing is united and every intersecting pair is left.
Union unite_bodies(std::span<const Triangle> facets, bool unite = true);

}  // namespace geometry
