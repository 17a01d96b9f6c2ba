#include "geometry/solids.h"

// GCC, inlining deeply with the sanitizers on, takes a value the
// corefinement's kernel converter returns for unused to be uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Surface_mesh.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "geometry/key_sort.h"
#include "geometry/nesting.h"
#include "io/worker_thread.h"

namespace geometry {
namespace {

// Constructions in doubles, predicates exact: every decision below is an
// orientation sign or an intersection test, never a computed point.
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point3 = Kernel::Point_3;
using Segment3 = Kernel::Segment_3;
using Triangle3 = Kernel::Triangle_3;

Point3 point_of(const Point& p) { return {p[0], p[1], p[2]}; }

// A box in single precision, each bound rounded outward, so that two boxes
// that overlap in doubles overlap here too.
struct FloatBox {
  std::array<float, 3> lowest;
  std::array<float, 3> highest;
};

// The float next to f towards minus (plus) infinity, for f that is not
// NaN nor the infinity in that direction; the library's nextafter is a call
// that the millions of boxes below would wait on.
float next_down(float f) {
  if (f == 0.0F) return -std::numeric_limits<float>::denorm_min();
  const auto bits = std::bit_cast<std::uint32_t>(f);
  return std::bit_cast<float>(f > 0.0F ? bits - 1 : bits + 1);
}

float next_up(float f) { return -next_down(-f); }

float rounded_down(double value) {
  const auto f = static_cast<float>(value);
  return static_cast<double>(f) > value ? next_down(f) : f;
}

float rounded_up(double value) {
  const auto f = static_cast<float>(value);
  return static_cast<double>(f) < value ? next_up(f) : f;
}

bool overlap(const FloatBox& a, const FloatBox& b) {
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (a.highest[axis] < b.lowest[axis] || b.highest[axis] < a.lowest[axis]) return false;
  }
  return true;
}

FloatBox enclosing(const FloatBox& a, const FloatBox& b) {
  FloatBox box;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    box.lowest[axis] = std::min(a.lowest[axis], b.lowest[axis]);
    box.highest[axis] = std::max(a.highest[axis], b.highest[axis]);
  }
  return box;
}

// A facet's plane, kept to tell quickly which side of it a point lies on:
// with u and v the facet's sides from its first corner, the orientation of
// a point q is the sign of (q - first) . (u x v). The products are summed
// in doubles and their magnitudes beside them, which bound the rounding
// (the differences, the products and the sums each rounded once): where
// the sum lies beyond that bound its sign is the exact one, and only the
// rest is decided in exact arithmetic.
struct Plane {
  std::array<double, 3> first{};
  std::array<double, 3> normal{};     // u x v, rounded
  std::array<double, 3> magnitude{};  // per component, |u_y v_z| + |u_z v_y| and so on
};

// The relative rounding bound of the sum (7 + 56e)e for e = 2^-53, with
// room to spare; magnitudes outside the range below may have lost digits
// to underflow or overflow and are decided exactly.
constexpr double ROUNDING_BOUND = 1e-15;
constexpr double SMALLEST_MAGNITUDE = 1e-200;
constexpr double LARGEST_MAGNITUDE = 1e200;

Plane plane_of(const std::array<Point3, 3>& corners) {
  Plane plane;
  std::array<double, 3> u{};
  std::array<double, 3> v{};
  for (int axis = 0; axis < 3; ++axis) {
    plane.first[static_cast<std::size_t>(axis)] = corners[0][axis];
    u[static_cast<std::size_t>(axis)] = corners[1][axis] - corners[0][axis];
    v[static_cast<std::size_t>(axis)] = corners[2][axis] - corners[0][axis];
  }
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const std::size_t next = (axis + 1) % 3;
    const std::size_t last = (axis + 2) % 3;
    plane.normal[axis] = u[next] * v[last] - u[last] * v[next];
    plane.magnitude[axis] = std::fabs(u[next] * v[last]) + std::fabs(u[last] * v[next]);
  }
  return plane;
}

// CGAL::orientation of the facet's corners and q.
CGAL::Orientation side_of(const Plane& plane, const std::array<Point3, 3>& corners,
                          const Point3& q) {
  double sum = 0.0;
  double magnitude = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    const auto a = static_cast<std::size_t>(axis);
    const double w = q[axis] - plane.first[a];
    sum += w * plane.normal[a];
    magnitude += std::fabs(w) * plane.magnitude[a];
  }
  if (magnitude >= SMALLEST_MAGNITUDE && magnitude <= LARGEST_MAGNITUDE) {
    const double bound = ROUNDING_BOUND * magnitude;
    if (sum > bound) return CGAL::POSITIVE;
    if (sum < -bound) return CGAL::NEGATIVE;
  }
  return CGAL::orientation(corners[0], corners[1], corners[2], q);
}

// The low 16 bits of v, three apart, for an interleaved key.
std::uint64_t spread_bits(std::uint64_t v) {
  std::uint64_t out = 0;
  for (int bit = 0; bit < 16; ++bit) out |= ((v >> bit) & 1U) << (3 * bit);
  return out;
}

// The facets of the runs of a tree's leaves.
constexpr std::size_t LEAF = 8;
// From this many facets on, the search is shared with a second thread.
constexpr std::size_t PARALLEL_FACETS = 4096;
// Runs a walk keeps gathered, and the number of none.
constexpr std::size_t RECENT_LEAVES = 64;
constexpr std::size_t NO_LEAF = std::numeric_limits<std::size_t>::max();

using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

class IntersectionSearch {
 public:
  // With `pairs`, every intersecting pair is listed there too.
  IntersectionSearch(std::span<const Triangle> triangles, const VertexMerge* merge,
                     std::span<const VertexIds> vertex_ids, std::span<const FacetRole> roles,
                     Pairs* pairs = nullptr)
      : triangles_(triangles),
        // With no corner away from its vertex's position (the usual case),
        // the corners as read are the positions: read in place, without
        // the lookup through the vertex.
        merge_(merge != nullptr && merge->near_coincident_corners == 0 ? nullptr : merge),
        vertex_ids_(vertex_ids),
        pairs_(pairs) {
    build(roles);
  }

  Intersections run() {
    Intersections found;
    if (levels_.empty()) return found;
    // The pairs found, each once; a walk lists its own, so that two walks
    // can run side by side.
    const std::size_t top = levels_.size() - 1;
    // No more slots than runs: a small model clears no table it cannot fill.
    const std::size_t slots = std::min(RECENT_LEAVES, node_count(0));
    Walk walk(slots);
    Walk beside(slots);
    // Declared after what its walk writes, so that leaving by an exception
    // waits for the walk before that is gone.
    io::WorkerThread worker;
    // Two workers over the two halves of the tree, the pairs across them
    // after the second half; one alone when the tree is small or no second
    // thread can be had.
    if (top >= 1 && order_.size() >= PARALLEL_FACETS && node_count(top - 1) == 2 &&
        worker.start([this, top, &beside] { walk_self(top - 1, 0, beside); })) {
      walk_self(top - 1, 1, walk);
      walk_cross(top - 1, 0, top - 1, 1, walk);
      // Throws again what the second walk threw (it may run out of memory).
      worker.join();
      walk.found.insert(walk.found.end(), beside.found.begin(), beside.found.end());
    } else {
      walk_self(top, 0, walk);
    }
    Pairs& listed = walk.found;
    std::vector<std::uint8_t> flagged(triangles_.size(), 0);
    for (const auto& [f, g] : listed) {
      flagged[f] = 1;
      flagged[g] = 1;
    }
    found.pairs = static_cast<std::int64_t>(listed.size());
    for (std::size_t f = 0; f < flagged.size(); ++f) {
      if (flagged[f] != 0) found.facets.push_back(static_cast<std::uint32_t>(f));
    }
    if (pairs_ != nullptr) *pairs_ = std::move(listed);
    return found;
  }

 private:
  // A run of facets of the order, with their vertices and corners at hand:
  // the tests below then read no facet twice from afar.
  struct Leaf {
    std::size_t number = NO_LEAF;
    std::size_t first = 0;  // its first place in the order
    std::size_t count = 0;
    std::array<std::uint32_t, LEAF> facets{};
    std::array<VertexIds, LEAF> ids{};
    std::array<std::array<Point3, 3>, LEAF> corners;
    std::array<Plane, LEAF> planes;
  };

  // What one walk keeps: the pairs it found, and the runs it gathered last
  // (a walk meets the same run again and again while it splits the other
  // side), by run number modulo their count.
  struct Walk {
    explicit Walk(std::size_t slots) : recent(slots) {}
    Pairs found;
    std::vector<Leaf> recent;
  };

  const Leaf& gathered(std::size_t leaf, Walk& walk) const {
    Leaf& slot = walk.recent[leaf % walk.recent.size()];
    if (slot.number != leaf) gather(leaf, slot);
    return slot;
  }

  void gather(std::size_t leaf, Leaf& out) const {
    out.number = leaf;
    out.first = leaf * LEAF;
    out.count = std::min(order_.size(), out.first + LEAF) - out.first;
    for (std::size_t i = 0; i < out.count; ++i) {
      const std::uint32_t f = order_[out.first + i];
      out.facets[i] = f;
      out.ids[i] = vertex_ids_[f];
      for (std::size_t k = 0; k < 3; ++k) out.corners[i][k] = point_of(corner(f, k));
      out.planes[i] = plane_of(out.corners[i]);
    }
  }

  const Point& corner(std::uint32_t facet, std::size_t k) const {
    if (merge_ == nullptr) return triangles_[facet][k];
    return vertex_position(triangles_, *merge_, vertex_ids_[facet][k]);
  }

  // The facet's box in doubles, lowest corner and highest.
  std::pair<Point, Point> facet_bounds(std::uint32_t facet) const {
    const Point& a = corner(facet, 0);
    const Point& b = corner(facet, 1);
    const Point& c = corner(facet, 2);
    std::pair<Point, Point> bounds;
    for (std::size_t axis = 0; axis < 3; ++axis) {
      bounds.first[axis] = std::min(std::min(a[axis], b[axis]), c[axis]);
      bounds.second[axis] = std::max(std::max(a[axis], b[axis]), c[axis]);
    }
    return bounds;
  }

  FloatBox facet_box(std::uint32_t facet) const {
    const auto [lo, hi] = facet_bounds(facet);
    FloatBox box;
    for (std::size_t axis = 0; axis < 3; ++axis) {
      box.lowest[axis] = rounded_down(lo[axis]);
      box.highest[axis] = rounded_up(hi[axis]);
    }
    return box;
  }

  void build(std::span<const FacetRole> roles) {
    std::vector<std::uint32_t> members;
    for (std::size_t f = 0; f < roles.size(); ++f) {
      if (!in_surface(roles[f])) continue;
      members.push_back(static_cast<std::uint32_t>(f));
    }
    if (members.size() < 2) return;
    // The members' box, for the curve's grid.
    std::array<double, 3> lowest{};
    std::array<double, 3> highest{};
    lowest.fill(std::numeric_limits<double>::infinity());
    highest.fill(-std::numeric_limits<double>::infinity());
    for (const std::uint32_t f : members) {
      const auto [lo, hi] = facet_bounds(f);
      for (std::size_t axis = 0; axis < 3; ++axis) {
        lowest[axis] = std::min(lowest[axis], lo[axis]);
        highest[axis] = std::max(highest[axis], hi[axis]);
      }
    }
    // Each facet's key interleaves the cells of its box's centre on a grid
    // of 2^16 cells per axis. Halves and differences keep the arithmetic
    // finite for any finite coordinates.
    std::vector<std::uint64_t> keys(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      std::uint64_t key = 0;
      const auto [lo, hi] = facet_bounds(members[i]);
      for (std::size_t axis = 0; axis < 3; ++axis) {
        const double centre = lo[axis] / 2 + hi[axis] / 2;
        const double extent = highest[axis] / 2 - lowest[axis] / 2;
        const double share = extent > 0.0 ? (centre / 2 - lowest[axis] / 2) / extent : 0.0;
        const double cell = std::clamp(share * 65535.0, 0.0, 65535.0);
        key |= spread_bits(static_cast<std::uint64_t>(cell)) << axis;
      }
      keys[i] = key;
    }
    sort_keys(keys, &members, 0, 48);
    keys = {};
    order_ = std::move(members);
    boxes_.resize(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) boxes_[i] = facet_box(order_[i]);
    // Level 0: one box per run of LEAF facets; each level above joins pairs.
    std::vector<FloatBox> level((order_.size() + LEAF - 1) / LEAF);
    for (std::size_t leaf = 0; leaf < level.size(); ++leaf) {
      const std::size_t end = std::min(order_.size(), (leaf + 1) * LEAF);
      FloatBox box = boxes_[leaf * LEAF];
      for (std::size_t i = leaf * LEAF + 1; i < end; ++i) box = enclosing(box, boxes_[i]);
      level[leaf] = box;
    }
    levels_.push_back(std::move(level));
    while (levels_.back().size() > 1) {
      const std::vector<FloatBox>& below = levels_.back();
      std::vector<FloatBox> above((below.size() + 1) / 2);
      for (std::size_t i = 0; i < above.size(); ++i) {
        above[i] =
            2 * i + 1 < below.size() ? enclosing(below[2 * i], below[2 * i + 1]) : below[2 * i];
      }
      levels_.push_back(std::move(above));
    }
  }

  std::size_t node_count(std::size_t level) const { return levels_[level].size(); }

  // Every pair of facets below one node.
  void walk_self(std::size_t level, std::size_t node, Walk& walk) const {
    if (level == 0) {
      const Leaf& leaf = gathered(node, walk);
      for (std::size_t i = 0; i < leaf.count; ++i) {
        for (std::size_t j = i + 1; j < leaf.count; ++j) test(leaf, i, leaf, j, walk.found);
      }
      return;
    }
    const std::size_t left = 2 * node;
    const std::size_t right = left + 1;
    walk_self(level - 1, left, walk);
    if (right < node_count(level - 1)) {
      walk_self(level - 1, right, walk);
      walk_cross(level - 1, left, level - 1, right, walk);
    }
  }

  // Every pair of one facet below node a and one below node b.
  void walk_cross(std::size_t level_a, std::size_t a, std::size_t level_b, std::size_t b,
                  Walk& walk) const {
    if (!overlap(levels_[level_a][a], levels_[level_b][b])) return;
    if (level_a == 0 && level_b == 0) {
      // Only a facet whose box meets the other run's box can meet a facet
      // of that run: those are found first, and only they are paired. The
      // corners are gathered only for runs with a pair of boxes that
      // overlap.
      const std::array<std::uint8_t, LEAF + 1> in_a = meeting(a, levels_[0][b]);
      const std::array<std::uint8_t, LEAF + 1> in_b = meeting(b, levels_[0][a]);
      std::array<std::pair<std::uint8_t, std::uint8_t>, LEAF * LEAF> overlapping;
      std::size_t count = 0;
      for (std::size_t n = 0; n < in_a[LEAF]; ++n) {
        const FloatBox& box = boxes_[a * LEAF + in_a[n]];
        for (std::size_t m = 0; m < in_b[LEAF]; ++m) {
          if (overlap(box, boxes_[b * LEAF + in_b[m]])) overlapping[count++] = {in_a[n], in_b[m]};
        }
      }
      if (count == 0) return;
      // Two runs that would take one slot: the second is gathered aside.
      const Leaf& leaf_a = gathered(a, walk);
      Leaf aside;
      const bool one_slot = a % walk.recent.size() == b % walk.recent.size();
      if (one_slot) gather(b, aside);
      const Leaf& leaf_b = one_slot ? aside : gathered(b, walk);
      for (std::size_t n = 0; n < count; ++n) {
        const auto [i, j] = overlapping[n];
        if (intersect(leaf_a, i, leaf_b, j)) {
          walk.found.emplace_back(leaf_a.facets[i], leaf_b.facets[j]);
        }
      }
      return;
    }
    // The higher node is split, so both sides shrink alike.
    if (level_a >= level_b) {
      walk_cross(level_a - 1, 2 * a, level_b, b, walk);
      if (2 * a + 1 < node_count(level_a - 1)) walk_cross(level_a - 1, 2 * a + 1, level_b, b, walk);
    } else {
      walk_cross(level_a, a, level_b - 1, 2 * b, walk);
      if (2 * b + 1 < node_count(level_b - 1)) walk_cross(level_a, a, level_b - 1, 2 * b + 1, walk);
    }
  }

  // The places in the run `leaf` whose boxes meet `box`, ascending, and
  // their count last.
  std::array<std::uint8_t, LEAF + 1> meeting(std::size_t leaf, const FloatBox& box) const {
    std::array<std::uint8_t, LEAF + 1> places{};
    const std::size_t first = leaf * LEAF;
    const std::size_t count = std::min(order_.size(), first + LEAF) - first;
    std::uint8_t found = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (overlap(boxes_[first + i], box)) places[found++] = static_cast<std::uint8_t>(i);
    }
    places[LEAF] = found;
    return places;
  }

  // The i-th facet of run a and the j-th of run b.
  void test(const Leaf& a, std::size_t i, const Leaf& b, std::size_t j, Pairs& found) const {
    if (!overlap(boxes_[a.first + i], boxes_[b.first + j])) return;
    if (intersect(a, i, b, j)) {
      found.emplace_back(a.facets[i], b.facets[j]);
    }
  }

  // The i-th facet of run x and the j-th of run y.
  static bool intersect(const Leaf& x, std::size_t i, const Leaf& y, std::size_t j) {
    const VertexIds& a = x.ids[i];
    const VertexIds& b = y.ids[j];
    const std::array<Point3, 3>& pf = x.corners[i];
    const std::array<Point3, 3>& pg = y.corners[j];
    // in_g[k]: the corner of g that is corner k of f, or 3.
    std::array<std::size_t, 3> in_g{3, 3, 3};
    std::size_t shared = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t m = 0; m < 3; ++m) {
        if (a[k] == b[m]) {
          in_g[k] = m;
          ++shared;
        }
      }
    }
    // Most pairs that reach here are neighbours on a surface: the corners
    // of one that are not shared lie strictly on one side of the other's
    // plane, and they do not meet beyond what they share (a shared corner
    // or side lies in both planes).
    if (strictly_one_side(x.planes[i], pf, pg, in_g) ||
        strictly_one_side(y.planes[j], pg, pf, in_f(in_g))) {
      return false;
    }
    const auto p = [&](std::size_t k) { return pf[k]; };
    const auto q = [&](std::size_t m) { return pg[m]; };
    if (shared == 0) {
      return CGAL::do_intersect(Triangle3(p(0), p(1), p(2)), Triangle3(q(0), q(1), q(2)));
    }
    if (shared == 1) {
      // The facets share corner k of f (m of g); each side opposite it.
      const auto k = static_cast<std::size_t>(
          std::find_if(in_g.begin(), in_g.end(), [](std::size_t m) { return m != 3; }) -
          in_g.begin());
      const std::size_t m = in_g[k];
      const Triangle3 tf(p(0), p(1), p(2));
      const Triangle3 tg(q(0), q(1), q(2));
      return CGAL::do_intersect(Segment3(p((k + 1) % 3), p((k + 2) % 3)), tg) ||
             CGAL::do_intersect(Segment3(q((m + 1) % 3), q((m + 2) % 3)), tf);
    }
    if (shared == 2) {
      // The shared side (corners s0, s1 of f), and each facet's third corner.
      const auto k =
          static_cast<std::size_t>(std::find(in_g.begin(), in_g.end(), 3) - in_g.begin());
      const std::size_t m = 3 - in_g[(k + 1) % 3] - in_g[(k + 2) % 3];
      const Point3 s0 = p((k + 1) % 3);
      const Point3 s1 = p((k + 2) % 3);
      const Point3 r = p(k);
      const Point3 s = q(m);
      return CGAL::orientation(s0, s1, r, s) == CGAL::COPLANAR &&
             CGAL::coplanar_orientation(s0, s1, r, s) == CGAL::POSITIVE;
    }
    return false;  // three shared: copies, never both members
  }

  // Whether the corners of `b` that `a` does not share lie strictly on one
  // side of a's plane; `shared_in_b[k]` is the corner of b that is corner
  // k of a, or 3.
  static bool strictly_one_side(const Plane& plane, const std::array<Point3, 3>& a,
                                const std::array<Point3, 3>& b,
                                const std::array<std::size_t, 3>& shared_in_b) {
    CGAL::Orientation side = CGAL::COPLANAR;
    for (std::size_t m = 0; m < 3; ++m) {
      if (std::find(shared_in_b.begin(), shared_in_b.end(), m) != shared_in_b.end()) continue;
      const CGAL::Orientation o = side_of(plane, a, b[m]);
      if (o == CGAL::COPLANAR || (side != CGAL::COPLANAR && o != side)) return false;
      side = o;
    }
    return side != CGAL::COPLANAR;
  }

  // The same sharing seen from the other facet.
  static std::array<std::size_t, 3> in_f(const std::array<std::size_t, 3>& in_g) {
    std::array<std::size_t, 3> other{3, 3, 3};
    for (std::size_t k = 0; k < 3; ++k) {
      if (in_g[k] != 3) other[in_g[k]] = k;
    }
    return other;
  }

  std::span<const Triangle> triangles_;
  const VertexMerge* merge_;
  std::span<const VertexIds> vertex_ids_;
  Pairs* pairs_;
  std::vector<std::uint32_t> order_;  // member facets along the curve
  std::vector<FloatBox> boxes_;       // per place in the order
  std::vector<std::vector<FloatBox>> levels_;
};

using Mesh = CGAL::Surface_mesh<Point3>;

// The facets of the listed shells as one mesh, their corners joined by
// vertex id.
Mesh mesh_of(std::span<const Triangle> facets, std::span<const VertexIds> vertex_ids,
             const EdgeTopology& topology, std::span<const std::uint32_t> shells,
             std::uint32_t vertex_count) {
  Mesh mesh;
  std::vector<Mesh::Vertex_index> made(vertex_count, Mesh::null_vertex());
  std::vector<std::uint8_t> wanted(topology.shell_count, 0);
  for (const std::uint32_t s : shells) wanted[s] = 1;
  for (std::size_t f = 0; f < facets.size(); ++f) {
    const std::uint32_t s = topology.shell_of_facet[f];
    if (s == NO_SHELL || wanted[s] == 0) continue;
    std::array<Mesh::Vertex_index, 3> corners;
    for (std::size_t k = 0; k < 3; ++k) {
      Mesh::Vertex_index& v = made[vertex_ids[f][k]];
      if (v == Mesh::null_vertex()) v = mesh.add_vertex(point_of(facets[f][k]));
      corners[k] = v;
    }
    mesh.add_face(corners[0], corners[1], corners[2]);
  }
  return mesh;
}

std::uint32_t group_root(std::vector<std::uint32_t>& group, std::uint32_t s) {
  while (group[s] != s) s = group[s] = group[group[s]];
  return s;
}

}  // namespace

Union unite_bodies(std::span<const Triangle> facets, bool unite) {
  Union result;
  const VertexMerge merge = merge_vertices(facets, finite_box(facets));
  std::vector<FacetRole> roles = classify_facets(facets, merge.vertex_ids);
  const auto vertex_count = static_cast<std::uint32_t>(merge.position_corner.size());
  const EdgeTopology topology = analyse_edges(merge.vertex_ids, roles, vertex_count);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  {
    IntersectionSearch search(facets, nullptr, merge.vertex_ids, roles, &pairs);
    static_cast<void>(search.run());
  }
  if (!unite) {
    result.intersecting_pairs_left = static_cast<std::int64_t>(pairs.size());
    return result;
  }
  if (pairs.empty()) return result;
  const std::vector<Shell> shells = measure_shells(facets, topology);
  const std::vector<std::uint32_t> depths = nest_shells(facets, nullptr, topology, shells);

  // Shells joined by the pairs between them; a pair within one shell marks
  // it as cutting through itself.
  std::vector<std::uint32_t> group(shells.size());
  for (std::uint32_t s = 0; s < group.size(); ++s) group[s] = s;
  std::vector<std::uint8_t> cuts_itself(shells.size(), 0);
  for (const auto& [f, g] : pairs) {
    const std::uint32_t a = topology.shell_of_facet[f];
    const std::uint32_t b = topology.shell_of_facet[g];
    if (a == b) {
      cuts_itself[a] = 1;
      continue;
    }
    const std::uint32_t ra = group_root(group, a);
    const std::uint32_t rb = group_root(group, b);
    if (ra != rb) group[std::max(ra, rb)] = std::min(ra, rb);
  }
  std::vector<std::vector<std::uint32_t>> members(shells.size());
  for (std::uint32_t s = 0; s < shells.size(); ++s) members[group_root(group, s)].push_back(s);
  std::vector<std::uint8_t> grouped(shells.size(), 0);
  std::vector<std::uint32_t> roots;
  for (std::uint32_t s = 0; s < shells.size(); ++s) {
    if (members[s].size() < 2) continue;
    roots.push_back(s);
    for (const std::uint32_t m : members[s]) grouped[m] = 1;
  }
  for (const auto& [f, g] : pairs) {
    const std::uint32_t a = topology.shell_of_facet[f];
    if (a == topology.shell_of_facet[g] && grouped[a] == 0) ++result.intersecting_pairs_left;
  }
  if (roots.empty()) return result;

  const auto can_unite = [&](std::uint32_t s) {
    return cuts_itself[s] == 0 && depths[s] % 2 == 0 &&
           facing_of(shells[s], depths[s]) == ShellFacing::agrees;
  };
  for (const std::uint32_t root : roots) {
    for (const std::uint32_t s : members[root]) {
      if (!can_unite(s)) result.refused_shells.push_back(shells[s].first_facet);
    }
  }
  std::vector<Mesh> unions;
  if (result.refused_shells.empty()) {
    for (const std::uint32_t root : roots) {
      const std::vector<std::uint32_t>& bodies = members[root];
      Mesh united =
          mesh_of(facets, merge.vertex_ids, topology, std::span(&bodies[0], 1), vertex_count);
      bool ok = true;
      for (std::size_t i = 1; i < bodies.size() && ok; ++i) {
        Mesh other =
            mesh_of(facets, merge.vertex_ids, topology, std::span(&bodies[i], 1), vertex_count);
        // The library reports a configuration it cannot handle by throwing;
        // that is a refusal here like any other.
        try {
          ok = CGAL::Polygon_mesh_processing::corefine_and_compute_union(united, other, united);
        } catch (const std::exception&) {
          ok = false;
        }
      }
      if (!ok) {
        for (const std::uint32_t s : bodies) result.refused_shells.push_back(shells[s].first_facet);
      }
      unions.push_back(std::move(united));
    }
  }
  if (!result.refused_shells.empty()) {
    std::sort(result.refused_shells.begin(), result.refused_shells.end());
    result.status = Union::Status::refused;
    for (const auto& [f, g] : pairs) {
      if (grouped[topology.shell_of_facet[f]] != 0) ++result.intersecting_pairs_left;
    }
    return result;
  }

  for (std::size_t f = 0; f < facets.size(); ++f) {
    const std::uint32_t s = topology.shell_of_facet[f];
    if (s != NO_SHELL && grouped[s] != 0) continue;
    result.facets.push_back(facets[f]);
    result.source.push_back(static_cast<std::uint32_t>(f));
  }
  for (const Mesh& united : unions) {
    for (const Mesh::Face_index face : united.faces()) {
      Triangle triangle;
      std::size_t k = 0;
      for (const Mesh::Vertex_index v : CGAL::vertices_around_face(united.halfedge(face), united)) {
        const Point3& p = united.point(v);
        if (k < 3) triangle[k] = Point{p.x(), p.y(), p.z()};
        ++k;
      }
      result.facets.push_back(triangle);
      result.source.push_back(NO_FACET);
    }
  }
  for (const std::uint32_t root : roots) {
    result.bodies_united += static_cast<std::int64_t>(members[root].size());
  }
  result.unions = static_cast<std::int64_t>(roots.size());
  result.status = Union::Status::united;
  return result;
}

Intersections find_intersections(std::span<const Triangle> triangles, const VertexMerge* merge,
                                 std::span<const VertexIds> vertex_ids,
                                 std::span<const FacetRole> roles) {
  IntersectionSearch search(triangles, merge, vertex_ids, roles);
  return search.run();
}

}  // namespace geometry
