// The mesh geometry shared by the companion commands: the corner merge, the
// facet roles, the edge topology and the shells, each checked against truth
// known by construction and against a plain reference that compares every
// pair of corners and maps every edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "box_facets.h"
#include "geometry/edge_topology.h"
#include "geometry/facet_soup.h"
#include "geometry/key_sort.h"
#include "geometry/shells.h"
#include "geometry/vertex_merge.h"
#include "support_geometry.h"

namespace {

using geometry::FacetRole;
using geometry::Point;
using geometry::SideKind;
using geometry::Triangle;

// ---------------------------------------------------------------------------
// Models

// A box from its corners and facets (box_facets.h).
std::vector<Triangle> box(Point offset = {0, 0, 0}, double size = 1.0) {
  std::vector<Triangle> facets;
  for (const auto& numbers : testing_support::BOX_FACETS) {
    Triangle t{};
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t axis = 0; axis < 3; ++axis) {
        const double unit = (numbers[k] >> axis) & 1;
        t[k][axis] = offset[axis] + size * unit;
      }
    }
    facets.push_back(t);
  }
  return facets;
}

std::vector<Triangle> flipped(std::vector<Triangle> facets) {
  for (Triangle& t : facets) std::swap(t[1], t[2]);
  return facets;
}

std::vector<Triangle> joined(std::vector<Triangle> a, const std::vector<Triangle>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---------------------------------------------------------------------------
// The whole pipeline, as both companions run it

struct Facts {
  std::int64_t vertices = 0;
  std::int64_t near = 0;
  std::int64_t nonfinite = 0;
  std::int64_t degenerate = 0;  // needles included
  std::int64_t needles = 0;
  std::int64_t repeated = 0;
  std::int64_t wall_pairs = 0;
  std::int64_t open = 0;
  std::int64_t nonmanifold = 0;
  std::int64_t misoriented = 0;
  std::vector<geometry::Shell> shells;
  // Facets with a side of each kind, ascending.
  std::vector<std::uint32_t> open_facets;
  std::vector<std::uint32_t> misoriented_facets;
  std::vector<FacetRole> roles;
};

// `min_angle` as the companions' --min-angle (0: slivers without area only).
Facts analyse(const std::vector<Triangle>& facets,
              double min_angle = geometry::DEFAULT_MIN_ANGLE_DEGREES) {
  Facts facts;
  const auto box_of = geometry::finite_box(facets);
  const geometry::VertexMerge merge = geometry::merge_vertices(facets, box_of);
  facts.vertices = std::ssize(merge.position_corner);
  facts.near = merge.near_coincident_corners;
  facts.roles = geometry::classify_merged_facets(facets, merge, min_angle);
  const geometry::EdgeTopology topology = geometry::analyse_edges(
      merge.vertex_ids, facts.roles, static_cast<std::uint32_t>(facts.vertices));
  facts.shells = geometry::measure_shells(facets, topology);
  for (std::size_t f = 0; f < facets.size(); ++f) {
    if (facts.roles[f] == FacetRole::nonfinite) ++facts.nonfinite;
    if (geometry::bad_shape(facts.roles[f])) ++facts.degenerate;
    if (facts.roles[f] == FacetRole::needle) ++facts.needles;
    const auto& sides = topology.sides[f];
    if (std::count(sides.begin(), sides.end(), SideKind::open) > 0) {
      facts.open_facets.push_back(static_cast<std::uint32_t>(f));
    }
    if (std::count(sides.begin(), sides.end(), SideKind::misoriented) > 0) {
      facts.misoriented_facets.push_back(static_cast<std::uint32_t>(f));
    }
  }
  facts.repeated = topology.repeated_facets;
  facts.wall_pairs = topology.internal_wall_pairs;
  facts.open = topology.open_edges;
  facts.nonmanifold = topology.nonmanifold_edges;
  facts.misoriented = topology.misoriented_edges;
  return facts;
}

using testing_support::Reference;
using testing_support::reference;

void expect_agrees_with_reference(const std::vector<Triangle>& facets) {
  const Facts facts = analyse(facets);
  const Reference truth = reference(facets);
  EXPECT_EQ(facts.vertices, truth.vertices);
  EXPECT_EQ(facts.near, truth.near);
  EXPECT_EQ(facts.nonfinite, truth.nonfinite);
  EXPECT_EQ(facts.degenerate, truth.degenerate);
  EXPECT_EQ(facts.needles, truth.needles);
  EXPECT_EQ(facts.repeated, truth.repeated);
  EXPECT_EQ(facts.wall_pairs, truth.wall_pairs);
  EXPECT_EQ(facts.open, truth.open);
  EXPECT_EQ(facts.nonmanifold, truth.nonmanifold);
  EXPECT_EQ(facts.misoriented, truth.misoriented);
  ASSERT_EQ(facts.shells.size(), truth.shells.size());
  for (std::size_t s = 0; s < truth.shells.size(); ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(facts.shells[s].first_facet, truth.shells[s].first_facet);
    EXPECT_EQ(facts.shells[s].facets, truth.shells[s].facets);
    EXPECT_EQ(facts.shells[s].closed, truth.shells[s].closed);
    const long double scale = std::max(1.0L, std::fabs(truth.shells[s].volume));
    EXPECT_NEAR(facts.shells[s].volume, static_cast<double>(truth.shells[s].volume),
                static_cast<double>(1e-9L * scale));
  }
}

// ---------------------------------------------------------------------------
// Tables of small models with the truth known by construction

struct Truth {
  std::int64_t vertices;
  std::int64_t near;
  std::int64_t degenerate;
  std::int64_t open;
  std::int64_t misoriented;
  std::vector<double> volumes;  // per shell; NaN where the shell is not closed
};

template <typename... Volume>
std::vector<double> volumes(Volume... volume) {
  return {volume...};
}

TEST(Geometry, ModelsWithKnownTruth) {
  const Point site = {512345.678, 6712345.25, 87.5};  // map-grid metres
  const double ulp = std::nextafter(1.0, 2.0) - 1.0;
  struct Case {
    const char* name;
    std::vector<Triangle> facets;
    Truth truth;
  };
  std::vector<Case> cases;
  cases.push_back({"unit box", box(), Truth{8, 0, 0, 0, 0, volumes(1.0)}});
  cases.push_back({"inverted box", flipped(box()), Truth{8, 0, 0, 0, 0, volumes(-1.0)}});
  cases.push_back(
      {"box at site coordinates", box(site, 20.0), Truth{8, 0, 0, 0, 0, volumes(8000.0)}});
  cases.push_back({"inverted box at site coordinates", flipped(box(site, 20.0)),
                   Truth{8, 0, 0, 0, 0, volumes(-8000.0)}});
  cases.push_back({"two bodies, the second reversed", joined(box(), flipped(box(Point{3, 0, 0}))),
                   Truth{16, 0, 0, 0, 0, volumes(1.0, -1.0)}});
  {
    const std::vector<Triangle> large = box(Point{0, 0, 0}, 10.0);
    const std::vector<Triangle> small = flipped(box(Point{20, 0, 0}, 0.5));
    cases.push_back({"a small inside-out body beside a large one", joined(large, small),
                     Truth{16, 0, 0, 0, 0, volumes(1000.0, -0.125)}});
  }
  {
    // One exporter computes one corner a unit in the last place apart.
    std::vector<Triangle> facets = box(Point{1, 1, 1});
    facets[4][1][0] = std::nextafter(facets[4][1][0], 3.0);
    cases.push_back({"one-ulp gap", facets, Truth{8, 1, 0, 0, 0, volumes(1.0)}});
  }
  {
    std::vector<Triangle> facets = box(site, 20.0);
    facets[7][2][1] += 3e-9;  // a few ulps at 6.7e6, well inside 1e-9 x 34.6
    cases.push_back({"ulp gap at site coordinates", facets, Truth{8, 1, 0, 0, 0, volumes(8000.0)}});
  }
  {
    // A 2 m box at map coordinates, whose diagonal's 1e-9 (3.5e-9) is less
    // than 4 units in the last place at y = 5.3e6 (2^-30 each): corners that
    // far apart are one vertex; 20 units (1.9e-8) apart stay a crack.
    const Point map = {6.5e5, 5.3e6, 41.0};
    const double map_ulp = 0x1p-30;
    for (const double ulps : {4.0, 20.0}) {
      // The far corner (2, 2, 2) as the third corner of facet 2.
      std::vector<Triangle> facets = box(map, 2.0);
      facets[2][2][1] += ulps * map_ulp;
      if (ulps == 4.0) {
        cases.push_back(
            {"4-ulp gap at map coordinates", facets, Truth{8, 1, 0, 0, 0, volumes(8.0)}});
      } else {
        cases.push_back(
            {"20-ulp gap at map coordinates", facets, Truth{9, 0, 0, 4, 0, volumes(std::nan(""))}});
      }
    }
  }
  {
    std::vector<Triangle> facets = box();
    facets[4][1][0] += 1e-6;  // far beyond 1.7e-9: a real gap
    cases.push_back({"gap beyond the tolerance", facets, Truth{9, 0, 0, 4, 0, volumes(NAN)}});
  }
  {
    std::vector<Triangle> facets = box();
    facets.erase(facets.begin() + 5);
    cases.push_back({"hole", facets, Truth{8, 0, 0, 3, 0, volumes(NAN)}});
  }
  {
    std::vector<Triangle> facets = box();
    std::swap(facets[6][1], facets[6][2]);
    cases.push_back({"one flipped facet", facets, Truth{8, 0, 0, 0, 3, volumes(NAN)}});
  }
  {
    // Collinear in decimal, so the cross product is rounding noise only.
    std::vector<Triangle> facets = box();
    facets.push_back({{{0.1, 0.2, 0.3}, {0.2, 0.4, 0.6}, {0.7, 1.4, 2.1}}});
    cases.push_back({"sliver", facets, Truth{11, 0, 1, 0, 0, volumes(1.0)}});
  }
  {
    // Corners 0.6 tolerance apart in a chain: each within the tolerance of
    // the next, the ends 1.2 apart, one vertex all the same.
    std::vector<Triangle> facets = box(Point{0, 0, 0}, 1.0);
    const double tolerance = 1e-9 * std::sqrt(3.0);
    facets[0][0][0] += 0.6 * tolerance;  // corner 0
    facets[1][0][0] += 1.2 * tolerance;  // corner 0 again
    cases.push_back({"chained cluster", facets, Truth{8, 2, 0, 0, 0, volumes(1.0)}});
  }
  {
    // Zero written as a rounding residue beside exact zeros.
    std::vector<Triangle> facets = box(Point{0, 0, 0}, 1000.0);
    facets[0][0][2] = 1000.0 * ulp;
    cases.push_back({"a rounding residue for zero", facets, Truth{8, 1, 0, 0, 0, volumes(1e9)}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Facts facts = analyse(c.facets);
    EXPECT_EQ(facts.vertices, c.truth.vertices);
    EXPECT_EQ(facts.near, c.truth.near);
    EXPECT_EQ(facts.degenerate, c.truth.degenerate);
    EXPECT_EQ(facts.open, c.truth.open);
    EXPECT_EQ(facts.misoriented, c.truth.misoriented);
    ASSERT_EQ(facts.shells.size(), c.truth.volumes.size());
    for (std::size_t s = 0; s < facts.shells.size(); ++s) {
      const double expected = c.truth.volumes[s];
      EXPECT_EQ(facts.shells[s].closed, !std::isnan(expected)) << s;
      if (!std::isnan(expected)) {
        EXPECT_NEAR(facts.shells[s].volume, expected, 1e-9 * std::fabs(expected)) << s;
      }
    }
    expect_agrees_with_reference(c.facets);
  }
}

TEST(Geometry, FindingsAtKnownFacets) {
  {
    std::vector<Triangle> facets = box();
    facets.erase(facets.begin() + 4);  // facet 4 was (0 1 5): its neighbours open
    const Facts facts = analyse(facets);
    // Neighbours of the removed facet across its three sides (numbers
    // after the removal).
    EXPECT_EQ(facts.open_facets, (std::vector<std::uint32_t>{1, 4, 10}));
  }
  {
    std::vector<Triangle> facets = box();
    std::swap(facets[10][1], facets[10][2]);
    const Facts facts = analyse(facets);
    // The flipped facet and its three neighbours.
    EXPECT_EQ(facts.misoriented_facets, (std::vector<std::uint32_t>{1, 7, 10, 11}));
  }
  {
    std::vector<Triangle> facets = box();
    facets.push_back(facets[3]);
    facets.push_back({facets[5][2], facets[5][1], facets[5][0]});  // reversed copy
    facets.push_back({{{0, 0, 0}, {0, 0, NAN}, {1, 1, 1}}});
    facets.push_back({{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}});
    const Facts facts = analyse(facets);
    EXPECT_EQ(facts.roles[12], FacetRole::repeated);
    EXPECT_EQ(facts.roles[13], FacetRole::repeated);
    EXPECT_EQ(facts.roles[14], FacetRole::nonfinite);
    EXPECT_EQ(facts.roles[15], FacetRole::degenerate);
    EXPECT_EQ(facts.open, 0);
    ASSERT_EQ(facts.shells.size(), 1U);
    EXPECT_TRUE(facts.shells[0].closed);
    EXPECT_EQ(facts.shells[0].volume, 1.0);
    expect_agrees_with_reference(facets);
  }
  {
    // A fin on an edge of the box: three facets on the edge (0, 1).
    std::vector<Triangle> facets = box();
    facets.push_back({{{0, 0, 0}, {1, 0, 0}, {0.5, -1, 0}}});
    const Facts facts = analyse(facets);
    EXPECT_EQ(facts.nonmanifold, 1);
    EXPECT_EQ(facts.open, 2);
    expect_agrees_with_reference(facets);
  }
}

TEST(Geometry, NearCornersAcrossCellFaces) {
  // Corners are bucketed in cells 1024 tolerances wide from the box's low
  // corner; pairs that straddle a cell's faces, edges and corner must still
  // meet, and a pair just beyond the tolerance must not.
  const geometry::Box bounds = {{0, 0, 0}, {2, 2, 2}};
  const double t = geometry::merge_tolerance(bounds);
  const double b = 5 * 1024 * t;  // a corner of eight cells
  const Point d = {1, 1, 1};
  const Point e = {1, 0, 1};
  for (int signs = 0; signs < 8; ++signs) {
    SCOPED_TRACE(signs);
    Point a{};
    Point c{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
      const double sign = (signs >> axis & 1) != 0 ? 1.0 : -1.0;
      a[axis] = b + sign * 0.3 * t;
      c[axis] = b - sign * 0.2 * t;  // 0.5 t per axis from a: 0.87 t apart
    }
    // On another cell face, away from the chain of a and c.
    const double face = 9 * 1024 * t;
    const Point beyond_low = {face - 0.6 * t, b, b};
    const Point beyond_high = {face + 0.6 * t, b, b};  // 1.2 t from beyond_low
    const std::vector<Triangle> facets = {
        {{{0, 0, 0}, {2, 2, 2}, {2, 0, 0}}},
        {{a, d, e}},
        {{c, d, e}},
        {{beyond_low, d, e}},
        {{beyond_high, d, e}},
    };
    const geometry::VertexMerge merge =
        geometry::merge_vertices(facets, geometry::finite_box(facets));
    EXPECT_EQ(merge.vertex_ids[1][0], merge.vertex_ids[2][0]);
    EXPECT_NE(merge.vertex_ids[3][0], merge.vertex_ids[4][0]);
    expect_agrees_with_reference(facets);
  }
}

TEST(Geometry, SubnormalModelsAreMergedInOneCell) {
  // A model whose size is subnormal has a tolerance whose cell width has no
  // finite inverse; the merge once looked across the whole clamped grid
  // for each corner and never ended. It must end and agree with the plain
  // reference, near corners joined and far ones kept apart.
  const auto subnormal = [](std::uint64_t bits) { return std::bit_cast<double>(bits); };
  const std::vector<Triangle> found = {
      {{{subnormal(0x38648c), 0, subnormal(0x2e00000000)}, {0, 0, 0}, {0, subnormal(0x100000), 0}}},
  };
  std::vector<Triangle> near = box(Point{0, 0, 0}, 0x1p-1040);
  near[2][2][0] += 0x1p-1074;  // one step of the smallest subnormal apart
  for (const std::vector<Triangle>& facets : {found, near}) {
    expect_agrees_with_reference(facets);
  }
}

TEST(Geometry, MergeDoesNotDependOnFacetOrder) {
  std::mt19937 random(7);
  std::vector<Triangle> facets = box({-3, 2, 1e5}, 2.0);
  const double tolerance = 1e-9 * std::sqrt(12.0);
  // Two chains of near corners, and a corner of each kind.
  facets[0][0][0] += 0.7 * tolerance;
  facets[1][0][0] -= 0.7 * tolerance;
  facets[2][0][1] += 0.4 * tolerance;
  const Facts expected = analyse(facets);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(facets.begin(), facets.end(), random);
    const Facts facts = analyse(facets);
    EXPECT_EQ(facts.vertices, expected.vertices);
    EXPECT_EQ(facts.near, expected.near);
    EXPECT_EQ(facts.open, 0);
    ASSERT_EQ(facts.shells.size(), 1U);
    EXPECT_NEAR(facts.shells[0].volume, 8.0, 1e-6);
  }
}

TEST(Geometry, AgreesWithThePlainReferenceOnRandomSoups) {
  std::mt19937 random(2024);
  // A few points, some with -0.0, and copies moved by a fraction or a
  // multiple of the tolerance of a 2 x 2 x 2 box (about 3.5e-9), some at
  // site coordinates: facets share edges, repeat, flip, branch, collapse
  // and nearly meet often.
  for (const Point offset : {Point{0, 0, 0}, Point{4.5e5, 6.1e6, 120.0}}) {
    const std::vector<Point> points = testing_support::weld_palette(offset);
    std::uniform_int_distribution<std::size_t> point(0, points.size() - 1);
    for (int mesh = 0; mesh < 200; ++mesh) {
      SCOPED_TRACE(mesh);
      std::vector<Triangle> facets(1 + static_cast<std::size_t>(mesh % 40));
      for (Triangle& t : facets) {
        for (Point& corner : t) corner = points[point(random)];
      }
      // The box's corners always present, so that the tolerance is fixed.
      facets.push_back({points[0], points[8], points[5]});
      if (mesh % 9 == 0) facets[0][1][2] = INFINITY;
      expect_agrees_with_reference(facets);
    }
  }
}

// A triangle with corners (0, 0, 0), (base, 0, 0) and (apex_x, apex_y, 0).
Triangle flat(double base, double apex_x, double apex_y) {
  return {{{0, 0, 0}, {base, 0, 0}, {apex_x, apex_y, 0}}};
}

TEST(Geometry, SliverAndMeasuresAtTheEdgesOfTheDoubleRange) {
  struct Case {
    const char* name;
    Triangle t;
    bool sliver;
  };
  const Triangle overflowing = {{{-0x1p1023, 0, 0}, {0x1p1023, 0, 0}, {0, 0x1p1023, 0}}};
  const Triangle one_point = {{{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}};
  const Case cases[] = {
      {"right triangle", flat(1, 0, 1), false},
      {"height 1e-11 of the long side", flat(1, 0.5, 1e-11), false},
      {"height 1e-13 of the long side", flat(1, 0.5, 1e-13), true},
      {"squares would overflow", flat(0x1p600, 0, 0x1p600), false},
      {"squares would underflow", flat(0x1p-600, 0, 0x1p-600), false},
      {"differences overflow", overflowing, false},
      {"one point thrice", one_point, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(geometry::is_sliver(c.t), c.sliver);
  }
  struct Length {
    std::vector<Triangle> facets;
    double expected;
  };
  const Triangle with_nan = {{{0, 0, NAN}, {1e300, 0, 0}, {0, 0, 0}}};
  const Length lengths[] = {
      {{flat(0x1p600, 0x1p599, 0x1p598)}, 0x1p600},
      {{flat(0x1p-600, 0x1p-601, 0x1p-602)}, 0x1p-600},
      {{flat(1e308, -1e308, 1)}, INFINITY},
      {{flat(3, 0, 4), with_nan}, 5.0},
      {{}, 0.0},
  };
  for (const Length& l : lengths) EXPECT_EQ(geometry::longest_side(l.facets), l.expected);
  // A box spanning the whole double range still has a finite tolerance.
  const geometry::Box huge = {{-1e308, -1e308, -1e308}, {1e308, 1e308, 1e308}};
  EXPECT_TRUE(std::isfinite(geometry::merge_tolerance(huge)));
  EXPECT_NEAR(geometry::merge_tolerance(huge), 2e-9 * std::sqrt(3.0) * 1e308, 1e292);
}

// A shell's orientation is found on its own scale: a body keeps its sign
// where its volume underflows or overflows, and a sheet back to back has
// none, whatever the rounding of its terms.
TEST(Geometry, ShellsKeepTheirSignAtAnyScale) {
  // Each coordinate 0 or 1 of the unit box moved to `low` or `high`.
  const auto stretched = [](double low, double high) {
    std::vector<Triangle> facets = box();
    for (Triangle& t : facets) {
      for (Point& p : t) {
        for (double& v : p) v = v == 0 ? low : high;
      }
    }
    return facets;
  };
  const auto pillow = [](Point a, Point b, Point c, Point d) {
    return std::vector<Triangle>{{a, b, c}, {a, c, d}, {b, a, d}, {b, d, c}};
  };
  std::vector<Triangle> thin = box();
  for (Triangle& t : thin) {
    for (Point& p : t) p[2] *= 1e-8;
  }
  const std::vector<Triangle> tiny = box(Point{0, 0, 0}, 0x1p-370);
  const std::vector<Triangle> huge = box(Point{0, 0, 0}, 1e190);
  // Far, but 2 is still more than the merge tolerance of 16 units in the
  // last place there (2^-6 at 1e13; at 1e15 it would be the whole box).
  const std::vector<Triangle> far = box(Point{1e13, -1e13, 1e13}, 2.0);
  const std::vector<Triangle> sheet =
      pillow(Point{0, 0, 0}, Point{1, 0, 0}, Point{1, 1, 0}, Point{0, 1, 0});
  const std::vector<Triangle> tilted_sheet = pillow(Point{0.1, 0.2, 0.3}, Point{1.1, 0.7, 0.3},
                                                    Point{1.3, 1.9, 1.0}, Point{0.3, 1.4, 1.0});
  struct Case {
    const char* name;
    std::vector<Triangle> facets;
    int orientation;
    double volume;  // NaN: any
    double area;    // NaN: any
  };
  const std::vector<Triangle> spanning = stretched(-1e308, 1e308);  // differences overflow
  const Case cases[] = {
      {"unit box", box(), 1, 1.0, 6.0},
      {"unit box inside out", flipped(box()), -1, -1.0, 6.0},
      {"edge 2^-370: volume below subnormals", tiny, 1, 0.0, 0x1.8p-738},
      {"the same inside out", flipped(tiny), -1, -0.0, 0x1.8p-738},
      {"edge 1e190 inside out", flipped(huge), -1, -INFINITY, INFINITY},
      {"from -1e308 to 1e308", spanning, 1, INFINITY, INFINITY},
      {"far from the origin", far, 1, 8.0, 24.0},
      {"thin, 1e-8 high", thin, 1, 1e-8, 2.0 + 4e-8},
      {"sheet back to back", sheet, 0, 0.0, 2.0},
      {"tilted sheet back to back", tilted_sheet, 0, NAN, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The box 1e-8 high has side facets with 6e-7-degree corners, needles
    // to the default limit: the shapes are not what is measured here.
    const Facts facts = analyse(c.facets, 0.0);
    ASSERT_EQ(facts.shells.size(), 1U);
    const geometry::Shell& shell = facts.shells[0];
    EXPECT_TRUE(shell.closed);
    EXPECT_EQ(shell.orientation, c.orientation);
    if (!std::isnan(c.volume)) {
      EXPECT_DOUBLE_EQ(shell.volume, c.volume);
      EXPECT_EQ(std::signbit(shell.volume), std::signbit(c.volume));
    }
    if (!std::isnan(c.area)) {
      EXPECT_DOUBLE_EQ(shell.area, c.area);
    }
  }
}

TEST(Geometry, FlippingAndNeighbours) {
  std::vector<Triangle> facets = box();
  const auto box_of = geometry::finite_box(facets);
  geometry::VertexMerge merge = geometry::merge_vertices(facets, box_of);
  const auto vertices = static_cast<std::uint32_t>(merge.position_corner.size());
  // Turn the whole box inside out, facet by facet.
  for (std::size_t f = 0; f < facets.size(); ++f)
    geometry::flip_facet(facets[f], merge.vertex_ids[f]);
  std::vector<FacetRole> roles = geometry::classify_facets(facets, merge.vertex_ids);
  const geometry::EdgeTopology topology =
      geometry::analyse_edges(merge.vertex_ids, roles, vertices, geometry::Neighbours::list);
  EXPECT_EQ(topology.edges, 18);
  EXPECT_EQ(topology.misoriented_edges, 0);
  const std::vector<geometry::Shell> shells = geometry::measure_shells(facets, topology);
  ASSERT_EQ(shells.size(), 1U);
  EXPECT_EQ(shells[0].volume, -1.0);
  // Each side's neighbour shares its two vertices and lists this facet back.
  for (std::uint32_t f = 0; f < facets.size(); ++f) {
    for (std::size_t side = 0; side < 3; ++side) {
      const std::uint32_t g = topology.neighbours[f][side];
      ASSERT_NE(g, geometry::NO_FACET);
      const auto& ids = merge.vertex_ids[f];
      const auto& other = merge.vertex_ids[g];
      EXPECT_EQ(std::count(other.begin(), other.end(), ids[side]), 1);
      EXPECT_EQ(std::count(other.begin(), other.end(), ids[(side + 1) % 3]), 1);
      const auto& back = topology.neighbours[g];
      EXPECT_EQ(std::count(back.begin(), back.end(), f), 1);
    }
  }
  // Vertex positions are corners of the input.
  for (std::uint32_t v = 0; v < vertices; ++v) {
    const Point& p = geometry::vertex_position(facets, merge, v);
    for (const double value : p) EXPECT_TRUE(value == 0.0 || value == 1.0);
  }
}

TEST(Geometry, NegativeZeroIsTheSameVertex) {
  std::vector<Triangle> facets = box();
  for (Triangle& t : facets) {
    for (Point& corner : t) {
      for (std::size_t axis = 0; axis < 3; axis += 2) {
        if (corner[axis] == 0.0) corner[axis] = -0.0;
      }
    }
  }
  facets[3][0][0] = 0.0;
  const Facts facts = analyse(facets);
  EXPECT_EQ(facts.vertices, 8);
  EXPECT_EQ(facts.near, 0);
  EXPECT_EQ(facts.open, 0);
  ASSERT_EQ(facts.shells.size(), 1U);
  EXPECT_EQ(facts.shells[0].volume, 1.0);
}

TEST(KeySort, OrdersByTheBandAndKeepsTiesInOrder) {
  std::mt19937_64 random(7);
  struct Band {
    int low_bit;
    int bit_count;
  };
  constexpr Band bands[] = {{0, 64}, {24, 40}, {0, 1}, {3, 11}, {0, 23}, {60, 4}, {5, 0}};
  // Counts on both sides of the switch from comparing to counting digits.
  for (const std::size_t count : {0UL, 1UL, 2UL, 100UL, 255UL, 256UL, 1000UL, 70000UL}) {
    for (const Band band : bands) {
      SCOPED_TRACE(testing::Message()
                   << count << " keys, bits " << band.low_bit << " + " << band.bit_count);
      std::vector<std::uint64_t> keys(count);
      // Few distinct bands, so that ties are common.
      for (auto& key : keys) key = random() & (count % 3 == 0 ? ~0ULL : 0xF0F0F0F0F0F0F0F0ULL);
      std::vector<std::uint32_t> payload(count);
      for (std::size_t i = 0; i < count; ++i) payload[i] = static_cast<std::uint32_t>(i);
      const auto band_of = [&](std::uint64_t key) {
        const std::uint64_t mask =
            band.bit_count >= 64 ? ~0ULL : (std::uint64_t{1} << band.bit_count) - 1;
        return (key >> band.low_bit) & mask;
      };
      std::vector<std::pair<std::uint64_t, std::uint32_t>> expected;
      for (std::size_t i = 0; i < count; ++i) expected.emplace_back(keys[i], payload[i]);
      std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
        return band_of(a.first) < band_of(b.first);
      });
      geometry::sort_keys(keys, &payload, band.low_bit, band.bit_count);
      ASSERT_EQ(keys.size(), count);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(keys[i], expected[i].first) << i;
        ASSERT_EQ(payload[i], expected[i].second) << i;
      }
    }
  }
}

}  // namespace
