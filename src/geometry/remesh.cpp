// The one file that uses CGAL's polygon mesh processing: its types stay in
// here, our triangles go in and come out.
#include "geometry/remesh.h"

#include <CGAL/AABB_segment_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/connected_components.h>
#include <CGAL/Polygon_mesh_processing/detect_features.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/remesh.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/Euler_operations.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <new>
#include <numbers>
#include <utility>

namespace geometry {
namespace {

namespace PMP = CGAL::Polygon_mesh_processing;
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point3 = Kernel::Point_3;
using Mesh = CGAL::Surface_mesh<Point3>;
using VertexIndex = Mesh::Vertex_index;
using EdgeIndex = Mesh::Edge_index;
using FaceIndex = Mesh::Face_index;

using TriangleList = std::vector<Kernel::Triangle_3>;
using TrianglePrimitive = CGAL::AABB_triangle_primitive<Kernel, TriangleList::const_iterator>;
using TriangleTree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, TrianglePrimitive>>;
using SegmentList = std::vector<Kernel::Segment_3>;
using SegmentPrimitive = CGAL::AABB_segment_primitive<Kernel, SegmentList::const_iterator>;
using SegmentTree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, SegmentPrimitive>>;

// The edge length aimed at, as a fraction of the limit: the remesher splits
// edges above 4/3 of it and collapses those below 4/5, and its edges settle
// a little below the target with a wide spread (a tenth below 0.6 of the
// limit), so few come out above the limit and are brought under it at the
// end, and the coarsening takes out the shortest. A higher fraction (1.0)
// gives a few percent fewer facets on flat faces, but more on a curved
// part, where the facets of the target are refined for the deviation to a
// size the coarsening cannot bring back.
constexpr double TARGET_FRACTION = 0.85;
// Chains of sharp edges are first cut into pieces of at most this fraction
// of the limit, an edge in at most MOST_CHAIN_CUTS before the remesher
// halves the pieces further.
constexpr double CHAIN_PIECE = 0.9;
constexpr int MOST_CHAIN_CUTS = 9;
// Each pass that makes the curved parts finer shrinks their target at
// least so.
constexpr double FINER_STEP = 0.9;
constexpr int FINER_PASSES = 8;
// A facet is well shaped when its smallest corner is at least 20 degrees.
constexpr double WELL_SHAPED_DEGREES = 20.0;
const double SINE_OF_WELL_SHAPED = std::sin(WELL_SHAPED_DEGREES * std::numbers::pi / 180.0);
// Regions around needles are remeshed at a size a little above the short
// edge they meet, halving at most per pass.
constexpr double SHORT_CHAIN_SIZE = 1.2;
constexpr double REGION_STEP = 0.5;
constexpr int SHAPE_PASSES = 6;
// Rounds of flips and moves that bring long edges under the limit before
// the rest are split: later rounds find little more to do.
constexpr int MENDING_ROUNDS = 3;
// A move shortens a long edge to this fraction of the limit, a little
// below it, so that putting the vertex back onto the input does not
// lengthen it again past the limit.
constexpr double MOVED_LENGTH = 0.97;
// A needle's short side is collapsed at the end where it is below this
// fraction of the limit.
constexpr double NEEDLE_SIDE = 0.5;
// Rounds of putting back, splitting and refining what lies off at the end.
constexpr int FINAL_ROUNDS = 3;
// The remesher's edges spread widely below its target (a tenth of them
// under 0.6 of the limit): at the end the edges below this fraction of the
// limit are collapsed where every edge stays within the limit and no
// corner falls below the coarsening's fair angle (or its old smallest
// one), in rounds with flips and moves that even out what the collapses
// leave.
constexpr double COARSENING_SHORT = 0.65;
constexpr double COARSENING_FAIR_DEGREES = 30.0;
constexpr int COARSENING_ROUNDS = 3;
// The coarsening keeps the area and the volume within this share of the
// input's (or no farther off than they were).
constexpr double COARSENING_DRIFT = 0.004;
// A flip or a move for a better shape must grow the smallest corner of
// the facets it changes by at least this (radians), so that the rounds end.
constexpr double FAIRER_BY = 1e-3;

Point3 to_cgal(const Point& p) { return {p[0], p[1], p[2]}; }
Point from_cgal(const Point3& p) { return {p.x(), p.y(), p.z()}; }

Point3 midpoint3(const Point3& a, const Point3& b) { return CGAL::midpoint(a, b); }

// Builds the mesh from the facets, joining corners that are equal to the
// bit. False when the facets are not a surface the mesh can hold.
bool build_mesh(std::span<const Triangle> model, Mesh& mesh) {
  std::map<Point, std::size_t> vertex_of;
  std::vector<Point3> points;
  std::vector<std::array<std::size_t, 3>> polygons;
  polygons.reserve(model.size());
  for (const Triangle& facet : model) {
    std::array<std::size_t, 3> polygon{};
    for (std::size_t k = 0; k < 3; ++k) {
      const auto [place, added] = vertex_of.try_emplace(facet[k], points.size());
      if (added) points.push_back(to_cgal(facet[k]));
      polygon[k] = place->second;
    }
    polygons.push_back(polygon);
  }
  if (!PMP::is_polygon_soup_a_polygon_mesh(polygons)) return false;
  PMP::polygon_soup_to_polygon_mesh(points, polygons, mesh);
  return true;
}

std::size_t count_shells(const Mesh& mesh) {
  std::vector<std::size_t> component(mesh.number_of_faces() + mesh.number_of_removed_faces());
  auto map = CGAL::make_property_map(component);
  return PMP::connected_components(mesh, map);
}

// The vertices the remesh must not move or remove: where a chain of sharp
// or border edges ends, branches, or bends. A chain's straight runs may
// lose their inner vertices, since that does not move the chain.
void constrain_corners(const Mesh& mesh, Mesh::Property_map<EdgeIndex, bool> sharp,
                       Mesh::Property_map<VertexIndex, bool> fixed, double straight_tolerance) {
  for (VertexIndex v : mesh.vertices()) {
    std::vector<VertexIndex> along;
    for (auto h : CGAL::halfedges_around_target(mesh.halfedge(v), mesh)) {
      if (sharp[mesh.edge(h)]) along.push_back(mesh.source(h));
    }
    if (along.empty()) continue;
    if (along.size() != 2) {
      fixed[v] = true;
      continue;
    }
    const Kernel::Segment_3 chord(mesh.point(along[0]), mesh.point(along[1]));
    if (chord.is_degenerate() ||
        CGAL::squared_distance(chord, mesh.point(v)) > straight_tolerance * straight_tolerance) {
      fixed[v] = true;
    }
  }
}

// Cuts the long edges of the chains so that the remesher's halving ends at
// pieces of at most `piece`. The remesher halves an edge until its halves
// are at most `split_above`: on a chain that leaves pieces of the edge's
// length over a power of two, often just above the limit, which the last
// pass halves again to about half the limit, with the facets along them as
// small. An edge first cut into k equal pieces (k up to MOST_CHAIN_CUTS,
// the fewest pieces in the end) is halved down to pieces of about the
// target size instead. The facets on a cut edge become fans from their
// opposite corners, which the remesher then evens out.
void cut_chains(Mesh& mesh, Mesh::Property_map<EdgeIndex, bool> sharp, double piece,
                double split_above) {
  struct Cut {
    EdgeIndex edge;
    int pieces;
  };
  std::vector<Cut> cuts;
  for (EdgeIndex e : mesh.edges()) {
    const double length = PMP::edge_length(e, mesh);
    if (!sharp[e] || length <= piece) continue;
    int best = 0;
    double fewest = INFINITY;
    for (int k = 1; k <= MOST_CHAIN_CUTS; ++k) {
      double halved = length / k;
      double count = k;
      while (halved > split_above) {
        halved /= 2.0;
        count *= 2.0;
      }
      if (halved <= piece && count < fewest) {
        fewest = count;
        best = k;
      }
    }
    if (best > 1) cuts.push_back({e, best});
  }
  for (const Cut& cut : cuts) {
    // h keeps the rest of the edge, from the last new vertex to its end.
    const Mesh::Halfedge_index h = mesh.halfedge(cut.edge);
    const Point3 start = mesh.point(mesh.source(h));
    const Kernel::Vector_3 along = mesh.point(mesh.target(h)) - start;
    for (int k = 1; k < cut.pieces; ++k) {
      const Mesh::Halfedge_index first = CGAL::Euler::split_edge(h, mesh);
      mesh.point(mesh.target(first)) = start + along * (static_cast<double>(k) / cut.pieces);
      sharp[mesh.edge(first)] = true;
      if (!mesh.is_border(first)) CGAL::Euler::split_face(first, mesh.next(h), mesh);
      const Mesh::Halfedge_index back = mesh.opposite(h);
      if (!mesh.is_border(back)) {
        CGAL::Euler::split_face(back, mesh.next(mesh.opposite(first)), mesh);
      }
    }
  }
}

class Surface {
 public:
  explicit Surface(TriangleList triangles) : triangles_(std::move(triangles)) {
    tree_.insert(triangles_.cbegin(), triangles_.cend());
    tree_.accelerate_distance_queries();
  }
  Point3 closest(const Point3& p) const { return tree_.closest_point(p); }
  double distance(const Point3& p) const { return std::sqrt(tree_.squared_distance(p)); }

 private:
  TriangleList triangles_;
  TriangleTree tree_;
};

// The largest distance from the input of the points sampled on each facet
// (its centroid and the midpoints of its sides), kept with the facet so
// that only the facets changed since are measured again: a negative value
// marks one as changed. A side's midpoint is measured once for both its
// facets. Returns the largest over all facets.
using Deviations = Mesh::Property_map<FaceIndex, double>;

double measure_deviations(const Mesh& mesh, Deviations deviation, const Surface& input) {
  std::vector<char> stale(mesh.number_of_faces() + mesh.number_of_removed_faces(), 0);
  for (FaceIndex f : mesh.faces()) {
    if (deviation[f] >= 0.0) continue;
    stale[static_cast<std::size_t>(f)] = 1;
    std::array<Point3, 3> p;
    std::size_t k = 0;
    for (VertexIndex v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) p[k++] = mesh.point(v);
    deviation[f] = input.distance(CGAL::centroid(p[0], p[1], p[2]));
  }
  for (EdgeIndex e : mesh.edges()) {
    const FaceIndex f0 = mesh.face(mesh.halfedge(e, 0));
    const FaceIndex f1 = mesh.face(mesh.halfedge(e, 1));
    const auto is_stale = [&stale](FaceIndex f) {
      return f != Mesh::null_face() && stale[static_cast<std::size_t>(f)] != 0;
    };
    if (!is_stale(f0) && !is_stale(f1)) continue;
    const double off =
        input.distance(midpoint3(mesh.point(mesh.vertex(e, 0)), mesh.point(mesh.vertex(e, 1))));
    if (is_stale(f0)) deviation[f0] = std::max(deviation[f0], off);
    if (is_stale(f1)) deviation[f1] = std::max(deviation[f1], off);
  }
  double worst = 0.0;
  for (FaceIndex f : mesh.faces()) worst = std::max(worst, deviation[f]);
  return worst;
}

// Marks the facets around a vertex that moved, or that a change made, as
// to be measured again.
void mark_changed(const Mesh& mesh, VertexIndex v, Deviations deviation) {
  for (FaceIndex f : CGAL::faces_around_target(mesh.halfedge(v), mesh)) {
    if (f != Mesh::null_face()) deviation[f] = -1.0;
  }
}

// The halfedge that ends at a facet's smallest corner (its next halfedge
// leaves that corner) and the sine of that corner.
std::pair<Mesh::Halfedge_index, double> smallest_corner(const Mesh& mesh, FaceIndex f) {
  Mesh::Halfedge_index best;
  double least = INFINITY;
  for (auto h : CGAL::halfedges_around_face(mesh.halfedge(f), mesh)) {
    const Point3& corner = mesh.point(mesh.target(h));
    const Kernel::Vector_3 in = mesh.point(mesh.source(h)) - corner;
    const Kernel::Vector_3 out = mesh.point(mesh.target(mesh.next(h))) - corner;
    const double lengths = std::sqrt(in.squared_length() * out.squared_length());
    const double sine =
        lengths > 0.0 ? std::sqrt(CGAL::cross_product(in, out).squared_length()) / lengths : 0.0;
    // An obtuse corner is never the smallest: its sine is the supplement's.
    if (in * out < 0.0) continue;
    if (sine < least) {
      least = sine;
      best = h;
    }
  }
  return {best, least};
}

// The smallest corner of triangle pqr, in radians.
double smallest_angle(const Point3& p, const Point3& q, const Point3& r) {
  const auto at = [](const Point3& corner, const Point3& u, const Point3& w) {
    const Kernel::Vector_3 a = u - corner;
    const Kernel::Vector_3 b = w - corner;
    return std::atan2(std::sqrt(CGAL::cross_product(a, b).squared_length()), a * b);
  };
  return std::min({at(p, q, r), at(q, r, p), at(r, p, q)});
}

Kernel::Vector_3 normal_of(const Point3& p, const Point3& q, const Point3& r) {
  return CGAL::cross_product(q - p, r - p);
}

// What the last pass may do to bring a long edge under the limit without
// splitting it: the deviation allowed, and the smallest corner a change may
// leave where it makes one smaller.
// The area and volume of the mesh against the input's, kept up to date
// while the mesh is made coarser: each change that moves the surface (a
// collapse, a move, a flip) adds or removes a little of either, and on a
// curved part all of them cut the same way. A change is allowed only where
// both stay within `share` of the input's, or come closer to it (the volume
// only where the mesh is closed, for an open surface has none).
class Drift {
 public:
  Drift(const TriangleList& input, const Point3& origin, bool closed, double share)
      : origin_(origin), closed_(closed), share_(share) {
    for (const Kernel::Triangle_3& t : input) {
      area_in_ += area(t[0], t[1], t[2]);
      volume_in_ += volume(t[0], t[1], t[2]);
    }
  }
  void measure(const Mesh& mesh) {
    area_ = 0.0;
    volume_ = 0.0;
    for (FaceIndex f : mesh.faces()) {
      const auto h = mesh.halfedge(f);
      const Point3& p = mesh.point(mesh.source(h));
      const Point3& q = mesh.point(mesh.target(h));
      const Point3& r = mesh.point(mesh.target(mesh.next(h)));
      area_ += area(p, q, r);
      volume_ += volume(p, q, r);
    }
  }
  // The change a facet pqr brings where it is added (sign +1) or removed
  // (sign -1).
  struct Change {
    double area = 0.0;
    double volume = 0.0;
  };
  void add(Change& change, const Point3& p, const Point3& q, const Point3& r, double sign) const {
    change.area += sign * area(p, q, r);
    change.volume += sign * volume(p, q, r);
  }
  bool allows(const Change& change) const {
    const auto within = [this](double now, double next, double in) {
      const double off = std::abs(next - in);
      return off <= share_ * std::abs(in) || off <= std::abs(now - in);
    };
    return within(area_, area_ + change.area, area_in_) &&
           (!closed_ || within(volume_, volume_ + change.volume, volume_in_));
  }
  void take(const Change& change) {
    area_ += change.area;
    volume_ += change.volume;
  }

 private:
  static double area(const Point3& p, const Point3& q, const Point3& r) {
    return 0.5 * std::sqrt(CGAL::cross_product(q - p, r - p).squared_length());
  }
  // Six times the signed volume of the tetrahedron from the origin, taken
  // near the model so that the terms stay small.
  double volume(const Point3& p, const Point3& q, const Point3& r) const {
    return (p - origin_) * CGAL::cross_product(q - origin_, r - origin_);
  }

  Point3 origin_;
  bool closed_;
  double share_;
  double area_in_ = 0.0;
  double volume_in_ = 0.0;
  double area_ = 0.0;
  double volume_ = 0.0;
};

struct Mending {
  double max_side;
  double max_deviation;
  double fair_angle;
  // Where set, the changes are held to it.
  Drift* drift = nullptr;
};

bool within_deviation(const Point3& p, const Point3& q, const Point3& r, const Surface& input,
                      double max_deviation) {
  return input.distance(CGAL::centroid(p, q, r)) <= max_deviation &&
         input.distance(midpoint3(p, q)) <= max_deviation &&
         input.distance(midpoint3(q, r)) <= max_deviation &&
         input.distance(midpoint3(r, p)) <= max_deviation;
}

// What a flip is for: a long edge made shorter, or two facets made better
// shaped.
enum class FlipAim : std::uint8_t { shorter, fairer };

// Flips an edge to the other diagonal of its two facets where that one is
// within the limit, the two facets do not fold over, the new facets lie
// within the deviation of the input, and the flip serves its aim: for
// `shorter`, the diagonal is shorter and the smallest corner does not fall
// below the fair angle (or the old smallest one); for `fairer`, the
// smallest corner grows.
bool flip_edge(Mesh& mesh, EdgeIndex e, const Mending& mending, FlipAim aim,
               Mesh::Property_map<EdgeIndex, bool> sharp, const Surface& input,
               Deviations deviation) {
  if (mesh.is_border(e) || sharp[e]) return false;
  const auto h = mesh.halfedge(e);
  const VertexIndex a = mesh.source(h);
  const VertexIndex b = mesh.target(h);
  const VertexIndex c = mesh.target(mesh.next(h));
  const VertexIndex d = mesh.target(mesh.next(mesh.opposite(h)));
  if (c == d || CGAL::halfedge(c, d, mesh).second) return false;
  const Point3& pa = mesh.point(a);
  const Point3& pb = mesh.point(b);
  const Point3& pc = mesh.point(c);
  const Point3& pd = mesh.point(d);
  const double across = CGAL::squared_distance(pc, pd);
  if (across > mending.max_side * mending.max_side) return false;
  if (aim == FlipAim::shorter && across >= CGAL::squared_distance(pa, pb)) return false;
  // Facets abc and bad become adc and dbc.
  const Kernel::Vector_3 old_1 = normal_of(pa, pb, pc);
  const Kernel::Vector_3 old_2 = normal_of(pb, pa, pd);
  const Kernel::Vector_3 new_1 = normal_of(pa, pd, pc);
  const Kernel::Vector_3 new_2 = normal_of(pd, pb, pc);
  if (!(old_1 * new_1 > 0.0 && old_1 * new_2 > 0.0 && old_2 * new_1 > 0.0 && old_2 * new_2 > 0.0)) {
    return false;
  }
  const double before = std::min(smallest_angle(pa, pb, pc), smallest_angle(pb, pa, pd));
  const double after = std::min(smallest_angle(pa, pd, pc), smallest_angle(pd, pb, pc));
  if (aim == FlipAim::shorter ? after < std::min(before, mending.fair_angle)
                              : after < before + FAIRER_BY) {
    return false;
  }
  if (!within_deviation(pa, pd, pc, input, mending.max_deviation) ||
      !within_deviation(pd, pb, pc, input, mending.max_deviation)) {
    return false;
  }
  if (mending.drift != nullptr) {
    Drift::Change change;
    mending.drift->add(change, pa, pb, pc, -1.0);
    mending.drift->add(change, pb, pa, pd, -1.0);
    mending.drift->add(change, pa, pd, pc, 1.0);
    mending.drift->add(change, pd, pb, pc, 1.0);
    if (!mending.drift->allows(change)) return false;
    mending.drift->take(change);
  }
  CGAL::Euler::flip_edge(h, mesh);
  deviation[mesh.face(h)] = -1.0;
  deviation[mesh.face(mesh.opposite(h))] = -1.0;
  return true;
}

// Moves a vertex of a long edge towards its other end, put back onto the
// input, where that leaves fewer long edges around it, every facet around it
// unfolded, within the deviation and no worse in shape than the fair angle
// (or its old smallest corner).
bool shorten_by_moving(Mesh& mesh, VertexIndex v, VertexIndex other, double share,
                       const Mending& mending, Mesh::Property_map<EdgeIndex, bool> sharp,
                       Mesh::Property_map<VertexIndex, bool> fixed, const Surface& input,
                       Deviations deviation) {
  if (fixed[v] || mesh.is_border(v)) return false;
  const Point3 origin = mesh.point(v);
  const double limit2 = mending.max_side * mending.max_side;
  const Kernel::Vector_3 toward = mesh.point(other) - origin;
  const double length = std::sqrt(toward.squared_length());
  const double step = share * (length - MOVED_LENGTH * mending.max_side);
  if (!(step > 0.0)) return false;
  const Point3 moved = input.closest(origin + toward * (step / length));
  int long_before = 0;
  int long_after = 0;
  double before = INFINITY;
  double after = INFINITY;
  for (auto h : CGAL::halfedges_around_target(mesh.halfedge(v), mesh)) {
    if (sharp[mesh.edge(h)]) return false;
    const Point3& p = mesh.point(mesh.source(h));
    if (CGAL::squared_distance(origin, p) > limit2) ++long_before;
    if (CGAL::squared_distance(moved, p) > limit2) ++long_after;
    const Point3& q = mesh.point(mesh.target(mesh.next(h)));
    // The facet of h runs p, v, q.
    if (!(normal_of(p, origin, q) * normal_of(p, moved, q) > 0.0)) return false;
    before = std::min(before, smallest_angle(p, origin, q));
    after = std::min(after, smallest_angle(p, moved, q));
  }
  if (long_after >= long_before) return false;
  if (after < std::min(before, mending.fair_angle)) return false;
  for (auto h : CGAL::halfedges_around_target(mesh.halfedge(v), mesh)) {
    if (!within_deviation(mesh.point(mesh.source(h)), moved, mesh.point(mesh.target(mesh.next(h))),
                          input, mending.max_deviation)) {
      return false;
    }
  }
  mesh.point(v) = moved;
  mark_changed(mesh, v, deviation);
  return true;
}

// Removes vertex v by collapsing its edge to w, where v is free (not a
// fixed corner, on no chain, not on a border), the collapse keeps the
// surface's topology, and the facets around v, now around w, do not fold
// over, keep every side within the limit, lie within the deviation and have
// no corner below the fair angle (or the old smallest one). Returns whether
// it did.
bool collapse_into(Mesh& mesh, VertexIndex v, VertexIndex w, const Mending& mending,
                   Mesh::Property_map<EdgeIndex, bool> sharp,
                   Mesh::Property_map<VertexIndex, bool> fixed, const Surface& input,
                   Deviations deviation) {
  if (fixed[v] || mesh.is_border(v)) return false;
  const auto [joining, found] = CGAL::halfedge(v, w, mesh);
  if (!found || !CGAL::Euler::does_satisfy_link_condition(mesh.edge(joining), mesh)) return false;
  // The collapse keeps the target of the edge's first halfedge, with its
  // edges: where that is v, w's edges go, so w must have no chain edge
  // whose mark would go with them.
  if (mesh.target(mesh.halfedge(mesh.edge(joining))) == v) {
    if (mesh.is_border(w)) return false;
    for (auto h : CGAL::halfedges_around_target(mesh.halfedge(w), mesh)) {
      if (sharp[mesh.edge(h)]) return false;
    }
  }
  const Point3 origin = mesh.point(v);
  const Point3 kept = mesh.point(w);
  const double limit2 = mending.max_side * mending.max_side;
  double before = INFINITY;
  double after = INFINITY;
  for (auto h : CGAL::halfedges_around_target(mesh.halfedge(v), mesh)) {
    if (sharp[mesh.edge(h)]) return false;
    const VertexIndex p = mesh.source(h);
    const VertexIndex q = mesh.target(mesh.next(h));
    before = std::min(before, smallest_angle(mesh.point(p), origin, mesh.point(q)));
    // The two facets on the collapsed edge disappear.
    if (p == w || q == w) continue;
    const Point3& pp = mesh.point(p);
    const Point3& pq = mesh.point(q);
    if (!(normal_of(pp, origin, pq) * normal_of(pp, kept, pq) > 0.0)) return false;
    if (CGAL::squared_distance(pp, kept) > limit2 || CGAL::squared_distance(pq, kept) > limit2) {
      return false;
    }
    after = std::min(after, smallest_angle(pp, kept, pq));
  }
  if (after < std::min(before, mending.fair_angle)) return false;
  for (auto h : CGAL::halfedges_around_target(mesh.halfedge(v), mesh)) {
    const VertexIndex p = mesh.source(h);
    const VertexIndex q = mesh.target(mesh.next(h));
    if (p == w || q == w) continue;
    if (!within_deviation(mesh.point(p), kept, mesh.point(q), input, mending.max_deviation)) {
      return false;
    }
  }
  if (mending.drift != nullptr) {
    Drift::Change change;
    for (auto h : CGAL::halfedges_around_target(mesh.halfedge(v), mesh)) {
      const VertexIndex p = mesh.source(h);
      const VertexIndex q = mesh.target(mesh.next(h));
      mending.drift->add(change, mesh.point(p), origin, mesh.point(q), -1.0);
      if (p != w && q != w) mending.drift->add(change, mesh.point(p), kept, mesh.point(q), 1.0);
    }
    if (!mending.drift->allows(change)) return false;
    mending.drift->take(change);
  }
  // Whichever vertex remains takes w's place.
  const bool kept_fixed = fixed[w];
  const VertexIndex remaining = CGAL::Euler::collapse_edge(mesh.edge(joining), mesh);
  mesh.point(remaining) = kept;
  fixed[remaining] = kept_fixed;
  mark_changed(mesh, remaining, deviation);
  return true;
}

// Collapses edge e to its midpoint, put back onto the input, where both
// ends are free (not fixed corners, on no chain, not on a border), the
// collapse keeps the surface's topology, and the facets around the new
// vertex do not fold over, keep every side within the limit, lie within the
// deviation and have no corner below the fair angle (or the old smallest
// one). Returns whether it did.
bool collapse_to_middle(Mesh& mesh, EdgeIndex e, const Mending& mending,
                        Mesh::Property_map<EdgeIndex, bool> sharp,
                        Mesh::Property_map<VertexIndex, bool> fixed, const Surface& input,
                        Deviations deviation) {
  const std::array<VertexIndex, 2> ends{mesh.vertex(e, 0), mesh.vertex(e, 1)};
  for (VertexIndex v : ends) {
    if (fixed[v] || mesh.is_border(v)) return false;
    for (auto h : CGAL::halfedges_around_target(mesh.halfedge(v), mesh)) {
      if (sharp[mesh.edge(h)]) return false;
    }
  }
  if (!CGAL::Euler::does_satisfy_link_condition(e, mesh)) return false;
  const Point3 middle = input.closest(midpoint3(mesh.point(ends[0]), mesh.point(ends[1])));
  const double limit2 = mending.max_side * mending.max_side;
  double before = INFINITY;
  double after = INFINITY;
  // The facets around either end but the two on e: each runs p, v, q.
  const auto each_kept_facet = [&](const auto& visit) {
    for (std::size_t k = 0; k < 2; ++k) {
      for (auto h : CGAL::halfedges_around_target(mesh.halfedge(ends[k]), mesh)) {
        const VertexIndex p = mesh.source(h);
        const VertexIndex q = mesh.target(mesh.next(h));
        if (p == ends[1 - k] || q == ends[1 - k]) continue;
        if (!visit(mesh.point(p), mesh.point(ends[k]), mesh.point(q))) return false;
      }
    }
    return true;
  };
  const bool fits = each_kept_facet([&](const Point3& p, const Point3& v, const Point3& q) {
    if (CGAL::squared_distance(p, middle) > limit2) return false;
    if (!(normal_of(p, v, q) * normal_of(p, middle, q) > 0.0)) return false;
    before = std::min(before, smallest_angle(p, v, q));
    after = std::min(after, smallest_angle(p, middle, q));
    return true;
  });
  if (!fits || after < std::min(before, mending.fair_angle)) return false;
  if (!each_kept_facet([&](const Point3& p, const Point3&, const Point3& q) {
        return within_deviation(p, middle, q, input, mending.max_deviation);
      })) {
    return false;
  }
  if (mending.drift != nullptr) {
    Drift::Change change;
    each_kept_facet([&](const Point3& p, const Point3& v, const Point3& q) {
      mending.drift->add(change, p, v, q, -1.0);
      mending.drift->add(change, p, middle, q, 1.0);
      return true;
    });
    // The two facets on e go.
    for (auto h : {mesh.halfedge(e), mesh.opposite(mesh.halfedge(e))}) {
      mending.drift->add(change, mesh.point(mesh.source(h)), mesh.point(mesh.target(h)),
                         mesh.point(mesh.target(mesh.next(h))), -1.0);
    }
    if (!mending.drift->allows(change)) return false;
    mending.drift->take(change);
  }
  const VertexIndex remaining = CGAL::Euler::collapse_edge(e, mesh);
  mesh.point(remaining) = middle;
  mark_changed(mesh, remaining, deviation);
  return true;
}

// Collapses the short side of a facet with a corner below the fair angle
// (a needle left where two splits or a split and a chain's vertex came
// close), where one of its ends can go. Returns how many it collapsed.
std::size_t collapse_needles(Mesh& mesh, const Mending& mending,
                             Mesh::Property_map<EdgeIndex, bool> sharp,
                             Mesh::Property_map<VertexIndex, bool> fixed, const Surface& input,
                             Deviations deviation) {
  std::vector<EdgeIndex> short_sides;
  for (FaceIndex f : mesh.faces()) {
    const auto [corner_side, least_sine] = smallest_corner(mesh, f);
    if (least_sine >= std::sin(mending.fair_angle)) continue;
    const auto facing = mesh.next(mesh.next(corner_side));
    if (PMP::edge_length(facing, mesh) < NEEDLE_SIDE * mending.max_side) {
      short_sides.push_back(mesh.edge(facing));
    }
  }
  std::size_t collapsed = 0;
  for (EdgeIndex e : short_sides) {
    if (mesh.is_removed(e)) continue;
    const VertexIndex a = mesh.vertex(e, 0);
    const VertexIndex b = mesh.vertex(e, 1);
    if (collapse_into(mesh, a, b, mending, sharp, fixed, input, deviation) ||
        collapse_into(mesh, b, a, mending, sharp, fixed, input, deviation)) {
      ++collapsed;
    }
  }
  return collapsed;
}

// Brings every edge under `max_side`. A split adds two facets, and its
// halves are short beside the rest, so a long edge is first flipped or
// shortened by moving an end where that keeps the surface and the shapes;
// only what remains is split, and the new vertices put onto the input (a
// midpoint on a chain is on it already: chains are straight between their
// fixed corners). Putting a vertex back can lengthen its edges a little:
// edges are split a little below the limit, in rounds until none is above
// it.
void bring_edges_under_limit(Mesh& mesh, const Mending& mending,
                             Mesh::Property_map<EdgeIndex, bool> sharp,
                             Mesh::Property_map<VertexIndex, bool> fixed, const Surface& input,
                             Deviations deviation) {
  const double max_side = mending.max_side;
  const auto long_edges_now = [&] {
    std::vector<EdgeIndex> long_edges;
    for (EdgeIndex e : mesh.edges()) {
      if (PMP::edge_length(e, mesh) > max_side) long_edges.push_back(e);
    }
    return long_edges;
  };
  for (int round = 0; round < MENDING_ROUNDS; ++round) {
    std::size_t changed = 0;
    for (EdgeIndex e : long_edges_now()) {
      if (PMP::edge_length(e, mesh) > max_side &&
          flip_edge(mesh, e, mending, FlipAim::shorter, sharp, input, deviation)) {
        ++changed;
      }
    }
    for (EdgeIndex e : long_edges_now()) {
      const VertexIndex a = mesh.vertex(e, 0);
      const VertexIndex b = mesh.vertex(e, 1);
      // Half the excess from each end first, which moves each the least;
      // else all of it from one end or the other.
      if (shorten_by_moving(mesh, a, b, 0.5, mending, sharp, fixed, input, deviation)) ++changed;
      if (PMP::edge_length(e, mesh) > max_side &&
          shorten_by_moving(mesh, b, a, 1.0, mending, sharp, fixed, input, deviation)) {
        ++changed;
      }
      if (PMP::edge_length(e, mesh) > max_side &&
          shorten_by_moving(mesh, a, b, 1.0, mending, sharp, fixed, input, deviation)) {
        ++changed;
      }
    }
    if (changed == 0) break;
  }
  for (int round = 0; round < 8; ++round) {
    mesh.collect_garbage();
    const std::size_t old_vertices = mesh.number_of_vertices();
    const std::vector<EdgeIndex> long_edges = long_edges_now();
    if (long_edges.empty()) return;
    PMP::split_long_edges(long_edges, max_side * 0.98, mesh,
                          PMP::parameters::edge_is_constrained_map(sharp));
    for (VertexIndex v : mesh.vertices()) {
      if (static_cast<std::size_t>(v) < old_vertices) continue;
      if (!fixed[v]) mesh.point(v) = input.closest(mesh.point(v));
      mark_changed(mesh, v, deviation);
    }
  }
}

// Moves a free vertex (not a fixed corner, on no chain, not on a border)
// to the middle of its neighbours, put back onto the input, where every
// edge around it stays within the limit, no facet folds over or leaves the
// deviation, and the smallest corner around it grows.
bool move_to_middle(Mesh& mesh, VertexIndex v, const Mending& mending,
                    Mesh::Property_map<EdgeIndex, bool> sharp,
                    Mesh::Property_map<VertexIndex, bool> fixed, const Surface& input,
                    Deviations deviation) {
  if (fixed[v] || mesh.is_border(v)) return false;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  int neighbours = 0;
  for (auto h : CGAL::halfedges_around_target(mesh.halfedge(v), mesh)) {
    if (sharp[mesh.edge(h)]) return false;
    const Point3& p = mesh.point(mesh.source(h));
    x += p.x();
    y += p.y();
    z += p.z();
    ++neighbours;
  }
  if (neighbours == 0) return false;
  const Point3 origin = mesh.point(v);
  const Point3 moved = input.closest(Point3(x / neighbours, y / neighbours, z / neighbours));
  const double limit2 = mending.max_side * mending.max_side;
  double before = INFINITY;
  double after = INFINITY;
  for (auto h : CGAL::halfedges_around_target(mesh.halfedge(v), mesh)) {
    const Point3& p = mesh.point(mesh.source(h));
    const Point3& q = mesh.point(mesh.target(mesh.next(h)));
    if (CGAL::squared_distance(moved, p) > limit2) return false;
    if (!(normal_of(p, origin, q) * normal_of(p, moved, q) > 0.0)) return false;
    before = std::min(before, smallest_angle(p, origin, q));
    after = std::min(after, smallest_angle(p, moved, q));
  }
  if (after < before + FAIRER_BY) return false;
  for (auto h : CGAL::halfedges_around_target(mesh.halfedge(v), mesh)) {
    if (!within_deviation(mesh.point(mesh.source(h)), moved, mesh.point(mesh.target(mesh.next(h))),
                          input, mending.max_deviation)) {
      return false;
    }
  }
  if (mending.drift != nullptr) {
    Drift::Change change;
    for (auto h : CGAL::halfedges_around_target(mesh.halfedge(v), mesh)) {
      const Point3& p = mesh.point(mesh.source(h));
      const Point3& q = mesh.point(mesh.target(mesh.next(h)));
      mending.drift->add(change, p, origin, q, -1.0);
      mending.drift->add(change, p, moved, q, 1.0);
    }
    if (!mending.drift->allows(change)) return false;
    mending.drift->take(change);
  }
  mesh.point(v) = moved;
  mark_changed(mesh, v, deviation);
  return true;
}

// Makes the mesh coarser where its edges came out well below the limit:
// the shortest edges first are collapsed where that keeps every edge
// within the limit, the surface within the deviation and the corners
// around no worse than the coarsening's fair angle (or their old smallest
// one); flips and moves that only improve shapes then even out what the
// collapses left, so that the next round finds more to collapse. Chains,
// borders and fixed corners stay as they are.
void coarsen(Mesh& mesh, Mending mending, Drift& drift, Mesh::Property_map<EdgeIndex, bool> sharp,
             Mesh::Property_map<VertexIndex, bool> fixed, const Surface& input,
             Deviations deviation) {
  drift.measure(mesh);
  mending.drift = &drift;
  const Mending coarsening{mending.max_side, mending.max_deviation,
                           COARSENING_FAIR_DEGREES * std::numbers::pi / 180.0, &drift};
  const double short_side = COARSENING_SHORT * mending.max_side;
  for (int round = 0; round < COARSENING_ROUNDS; ++round) {
    std::vector<std::pair<double, EdgeIndex>> short_edges;
    for (EdgeIndex e : mesh.edges()) {
      const double length = PMP::edge_length(e, mesh);
      if (!sharp[e] && length < short_side) short_edges.emplace_back(length, e);
    }
    std::sort(short_edges.begin(), short_edges.end());
    std::size_t collapsed = 0;
    for (const auto& [length, e] : short_edges) {
      if (mesh.is_removed(e)) continue;
      const VertexIndex a = mesh.vertex(e, 0);
      const VertexIndex b = mesh.vertex(e, 1);
      if (collapse_to_middle(mesh, e, coarsening, sharp, fixed, input, deviation) ||
          collapse_into(mesh, a, b, coarsening, sharp, fixed, input, deviation) ||
          collapse_into(mesh, b, a, coarsening, sharp, fixed, input, deviation)) {
        ++collapsed;
      }
    }
    mesh.collect_garbage();
    for (int sweep = 0; sweep < 2; ++sweep) {
      for (EdgeIndex e : mesh.edges()) {
        flip_edge(mesh, e, mending, FlipAim::fairer, sharp, input, deviation);
      }
      for (VertexIndex v : mesh.vertices()) {
        move_to_middle(mesh, v, mending, sharp, fixed, input, deviation);
      }
    }
    if (collapsed == 0) break;
  }
}

Remeshed remesh_mesh(Mesh& mesh, const RemeshTargets& targets, const RemeshPhase& phase) {
  Remeshed result;
  TriangleList input_triangles;
  input_triangles.reserve(mesh.number_of_faces());
  CGAL::Bbox_3 box;
  for (FaceIndex f : mesh.faces()) {
    std::array<Point3, 3> p;
    std::size_t k = 0;
    for (VertexIndex v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) p[k++] = mesh.point(v);
    input_triangles.emplace_back(p[0], p[1], p[2]);
    box += input_triangles.back().bbox();
  }
  const double diagonal =
      std::hypot(box.xmax() - box.xmin(), box.ymax() - box.ymin(), box.zmax() - box.zmin());
  const Surface input(input_triangles);
  const std::size_t shells = count_shells(mesh);

  phase("finding sharp edges");
  auto sharp = mesh.add_property_map<EdgeIndex, bool>("e:sharp", false).first;
  auto fixed = mesh.add_property_map<VertexIndex, bool>("v:fixed", false).first;
  PMP::detect_sharp_edges(mesh, targets.feature_angle_degrees, sharp);
  SegmentList chains;
  for (EdgeIndex e : mesh.edges()) {
    if (mesh.is_border(e)) sharp[e] = true;
    if (sharp[e]) {
      chains.emplace_back(mesh.point(mesh.vertex(e, 0)), mesh.point(mesh.vertex(e, 1)));
    }
  }
  result.sharp_edges_in = static_cast<std::int64_t>(chains.size());
  // The remesher marks the pieces of every edge it splits on the border of
  // a remeshed region as constrained; only pieces of the input's chains
  // are. After each pass the marks are set again from the chains, so that
  // the seams of a region can be flipped and smoothed like any edge.
  const double chain_tolerance = 1e-9 * diagonal;
  SegmentTree chain_tree;
  if (!chains.empty()) {
    chain_tree.insert(chains.cbegin(), chains.cend());
    chain_tree.accelerate_distance_queries();
  }
  const auto on_chain = [&](const Point3& p) {
    return !chains.empty() && chain_tree.squared_distance(p) <= chain_tolerance * chain_tolerance;
  };
  const auto mark_chains = [&] {
    for (EdgeIndex e : mesh.edges()) {
      const Point3& a = mesh.point(mesh.vertex(e, 0));
      const Point3& b = mesh.point(mesh.vertex(e, 1));
      sharp[e] = mesh.is_border(e) || (on_chain(a) && on_chain(b) && on_chain(midpoint3(a, b)));
    }
  };
  constrain_corners(mesh, sharp, fixed, 1e-9 * diagonal);

  const double target = TARGET_FRACTION * targets.max_side;
  cut_chains(mesh, sharp, CHAIN_PIECE * targets.max_side, target * 4.0 / 3.0);

  phase("remeshing");
  const Mending mending{targets.max_side, targets.max_deviation,
                        WELL_SHAPED_DEGREES * std::numbers::pi / 180.0};
  PMP::isotropic_remeshing(mesh.faces(), target, mesh,
                           PMP::parameters::number_of_iterations(5)
                               .edge_is_constrained_map(sharp)
                               .vertex_is_constrained_map(fixed)
                               .number_of_relaxation_steps(3));
  mesh.collect_garbage();
  // The remesher put every vertex onto the input; the facets are measured
  // as they come (a negative value: not measured yet).
  auto deviation = mesh.add_property_map<FaceIndex, double>("f:deviation", -1.0).first;
  bool vertices_moved = false;

  // Where the surface is curved, the facets of the target size lie too far
  // from it: those facets and their neighbours are remeshed finer, until
  // every facet lies within the deviation.
  phase("following the curvature");
  const auto project = [&mesh, &input](VertexIndex v) { return input.closest(mesh.point(v)); };
  // The finer parts meet the rest along seams of uneven facets: flips
  // and smoothing, without splitting or collapsing, even them out.
  const auto even_out = [&] {
    PMP::isotropic_remeshing(mesh.faces(), target, mesh,
                             PMP::parameters::number_of_iterations(2)
                                 .edge_is_constrained_map(sharp)
                                 .vertex_is_constrained_map(fixed)
                                 .do_split(false)
                                 .do_collapse(false)
                                 .number_of_relaxation_steps(2)
                                 .projection_functor(project));
    mesh.collect_garbage();
    for (FaceIndex f : mesh.faces()) deviation[f] = -1.0;
    vertices_moved = true;
  };
  // Remeshes the facets a pass chose, with their neighbours, at `size`.
  const auto remesh_region = [&](const std::vector<char>& chosen, double size) {
    std::vector<char> grown(chosen.size(), 0);
    for (FaceIndex f : mesh.faces()) {
      if (chosen[static_cast<std::size_t>(f)] == 0) continue;
      for (VertexIndex v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
        for (FaceIndex g : CGAL::faces_around_target(mesh.halfedge(v), mesh)) {
          if (g != Mesh::null_face()) grown[static_cast<std::size_t>(g)] = 1;
        }
      }
    }
    std::vector<FaceIndex> region;
    for (FaceIndex f : mesh.faces()) {
      if (grown[static_cast<std::size_t>(f)] != 0) region.push_back(f);
    }
    PMP::isotropic_remeshing(region, size, mesh,
                             PMP::parameters::number_of_iterations(3)
                                 .edge_is_constrained_map(sharp)
                                 .vertex_is_constrained_map(fixed)
                                 .number_of_relaxation_steps(3)
                                 .projection_functor(project));
    mesh.collect_garbage();
    mark_chains();
    // The remesher may reuse the places of facets it removed: every facet
    // is measured again.
    for (FaceIndex f : mesh.faces()) deviation[f] = -1.0;
    vertices_moved = true;
  };
  // Refines the facets that lie farther from the input than allowed, with
  // their neighbours, in passes of ever smaller targets.
  const auto follow_curvature = [&](int passes) {
    double finer = target;
    bool changed = false;
    for (int pass = 0; pass < passes; ++pass) {
      measure_deviations(mesh, deviation, input);
      std::vector<char> chosen(mesh.number_of_faces(), 0);
      bool any = false;
      double worst = 0.0;
      double edge_sum = 0.0;
      std::size_t edge_count = 0;
      for (FaceIndex f : mesh.faces()) {
        const double off = deviation[f];
        if (off <= targets.max_deviation) continue;
        any = true;
        worst = std::max(worst, off);
        for (auto h : CGAL::halfedges_around_face(mesh.halfedge(f), mesh)) {
          edge_sum += PMP::edge_length(h, mesh);
          ++edge_count;
        }
        chosen[static_cast<std::size_t>(f)] = 1;
      }
      if (!any) return changed;
      // A chord's distance from a curve grows with the square of its
      // length: the size that brings the worst facet within the deviation,
      // and at least a step below the last, so that the passes end.
      const double mean_edge = edge_sum / static_cast<double>(edge_count);
      finer =
          std::min(finer * FINER_STEP, 0.9 * mean_edge * std::sqrt(targets.max_deviation / worst));
      remesh_region(chosen, finer);
      changed = true;
    }
    return changed;
  };
  // Where a chain of sharp edges keeps more corners than the target size
  // would give it (a finely tessellated rim, a short edge between two
  // faces), the facets of the target size cannot reach its corners
  // without a needle. Those facets and their neighbours are remeshed at
  // the size of the short edges, in steps, so that the size grows
  // gradually away from the chain. A small corner between two sharp edges
  // is the input's own shape and is left as it is.
  const auto follow_short_chains = [&](int passes) {
    double finer = target;
    bool changed = false;
    for (int pass = 0; pass < passes; ++pass) {
      std::vector<char> chosen(mesh.number_of_faces(), 0);
      double shortest = INFINITY;
      for (FaceIndex f : mesh.faces()) {
        const auto [corner_side, least_sine] = smallest_corner(mesh, f);
        if (least_sine >= SINE_OF_WELL_SHAPED) continue;
        const auto h = corner_side;
        if (sharp[mesh.edge(h)] && sharp[mesh.edge(mesh.next(h))]) continue;
        // The side facing the small corner: a needle on a short chain edge.
        const auto facing = mesh.next(mesh.next(h));
        const double side = PMP::edge_length(facing, mesh);
        if (!sharp[mesh.edge(facing)] || side >= 0.5 * finer) continue;
        chosen[static_cast<std::size_t>(f)] = 1;
        shortest = std::min(shortest, side);
      }
      if (!std::isfinite(shortest)) return changed;
      // Steps of at most REGION_STEP grade the size from the chain out.
      finer = std::max(shortest * SHORT_CHAIN_SIZE, finer * REGION_STEP);
      if (targets.facet_budget <= 0) {
        remesh_region(chosen, finer);
        changed = true;
        continue;
      }
      // A pass that would pass the budget is undone; the passes stop there.
      Mesh kept = mesh;
      remesh_region(chosen, finer);
      if (static_cast<std::int64_t>(mesh.number_of_faces()) > targets.facet_budget) {
        mesh = std::move(kept);
        sharp = mesh.property_map<EdgeIndex, bool>("e:sharp").first;
        fixed = mesh.property_map<VertexIndex, bool>("v:fixed").first;
        deviation = mesh.property_map<FaceIndex, double>("f:deviation").first;
        return changed;
      }
      changed = true;
    }
    return changed;
  };
  const bool curved = follow_curvature(FINER_PASSES);
  const bool banded = follow_short_chains(SHAPE_PASSES);
  // Where parts were remeshed finer, they meet the rest along seams that
  // evening out improves; that can move a facet a little off again, which
  // is refined once more. Where none was, the mesh stays as it is.
  if (curved || banded) {
    even_out();
    follow_curvature(FINER_PASSES);
  }
  // Putting the vertices back onto the input and bringing the long edges
  // under the limit can move a facet a little off again: those few are
  // refined once more, and the vertices put back and the edges split
  // again, until no facet lies off (or the rounds run out, and the
  // measured deviation says so).
  double worst = 0.0;
  for (int round = 0; round < FINAL_ROUNDS; ++round) {
    // Vertices on the border of a region (its edges count as constrained
    // while it is remeshed) are left where a split put them: every vertex
    // that is not a fixed corner goes onto the input, which leaves the
    // points already on it (on a chain too) where they are.
    if (vertices_moved) {
      for (VertexIndex v : mesh.vertices()) {
        if (fixed[v]) continue;
        const Point3 on_input = input.closest(mesh.point(v));
        if (on_input == mesh.point(v)) continue;
        mesh.point(v) = on_input;
        mark_changed(mesh, v, deviation);
      }
      vertices_moved = false;
    }
    phase("splitting long edges");
    bring_edges_under_limit(mesh, mending, sharp, fixed, input, deviation);
    collapse_needles(mesh, mending, sharp, fixed, input, deviation);
    mesh.collect_garbage();
    worst = measure_deviations(mesh, deviation, input);
    if (round + 1 == FINAL_ROUNDS || worst <= targets.max_deviation) break;
    phase("following the curvature");
    follow_curvature(FINER_PASSES);
  }
  phase("coarsening");
  const bool closed = std::none_of(mesh.halfedges().begin(), mesh.halfedges().end(),
                                   [&mesh](auto h) { return mesh.is_border(h); });
  Drift drift(input_triangles,
              Point3((box.xmin() + box.xmax()) / 2, (box.ymin() + box.ymax()) / 2,
                     (box.zmin() + box.zmax()) / 2),
              closed, COARSENING_DRIFT);
  coarsen(mesh, mending, drift, sharp, fixed, input, deviation);
  mesh.collect_garbage();
  worst = measure_deviations(mesh, deviation, input);

  if (count_shells(mesh) != shells) {
    result.status = RemeshStatus::shell_lost;
    return result;
  }

  phase("measuring");
  SegmentList edges;
  edges.reserve(mesh.number_of_edges());
  for (EdgeIndex e : mesh.edges()) {
    edges.emplace_back(mesh.point(mesh.vertex(e, 0)), mesh.point(mesh.vertex(e, 1)));
  }
  SegmentTree edge_tree(edges.cbegin(), edges.cend());
  edge_tree.accelerate_distance_queries();
  const double kept_tolerance = 1e-9 * diagonal;
  const auto on_an_edge = [&edge_tree, kept_tolerance](const Point3& p) {
    return edge_tree.squared_distance(p) <= kept_tolerance * kept_tolerance;
  };
  for (const Kernel::Segment_3& chain : chains) {
    if (on_an_edge(chain.source()) && on_an_edge(chain.target()) &&
        on_an_edge(midpoint3(chain.source(), chain.target()))) {
      ++result.sharp_edges_kept;
    }
  }

  result.triangles.reserve(mesh.number_of_faces());
  for (FaceIndex f : mesh.faces()) {
    Triangle facet{};
    std::size_t k = 0;
    for (VertexIndex v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
      facet[k++] = from_cgal(mesh.point(v));
    }
    result.triangles.push_back(facet);
  }
  result.largest_deviation = worst;
  for (VertexIndex v : mesh.vertices()) {
    result.largest_deviation = std::max(result.largest_deviation, input.distance(mesh.point(v)));
  }
  return result;
}

}  // namespace

Remeshed remesh(std::span<const Triangle> model, const RemeshTargets& targets,
                const RemeshPhase& phase) {
  Remeshed result;
  if (model.empty()) {
    result.status = RemeshStatus::no_facets;
    return result;
  }
  Mesh mesh;
  if (!build_mesh(model, mesh)) {
    result.status = RemeshStatus::not_a_surface;
    return result;
  }
  // The library signals a broken precondition with an exception; here it
  // becomes an outcome like any other, and running out of memory stays
  // what it is for the program's main.
  try {
    return remesh_mesh(mesh, targets, phase);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    result.status = RemeshStatus::failed;
    result.reason = "the remeshing library stopped on this model";
    return result;
  }
}

}  // namespace geometry
