// Assemblies: walls where bodies touch, facets that cut through others,
// bodies united, and shells that would vanish. Models whose truth is known
// by construction; intersections between bodies are counted against a
// reference that decides each pair with exact integer determinants, and
// volumes of unions against inclusion and exclusion of boxes.
#include "geometry/solids.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/edge_topology.h"
#include "geometry/facet_soup.h"
#include "geometry/nesting.h"
#include "geometry/shells.h"
#include "geometry/vertex_merge.h"
#include "prepare/mend.h"
#include "support.h"
#include "support_cli.h"
#include "support_models.h"

namespace {

using geometry::Point;
using geometry::Triangle;
using Facets = std::vector<Triangle>;
using testing_support::box_model;
using testing_support::TempDir;

Facets flipped(Facets facets) {
  for (Triangle& t : facets) std::swap(t[1], t[2]);
  return facets;
}

Facets operator+(Facets a, const Facets& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The same box with y mirrored (and the facets turned back outward), so
// that each side's diagonal runs the other way: a face that touches a
// neighbour's face without sharing its triangulation.
Facets mirrored_box(const Point& lowest, const Point& highest) {
  Facets facets = box_model(lowest, highest);
  for (Triangle& t : facets) {
    for (Point& p : t) p[1] = lowest[1] + highest[1] - p[1];
  }
  return flipped(facets);
}

// What the topology makes of a soup, merged as the companions merge it.
struct Topology {
  geometry::EdgeTopology edges;
  std::vector<geometry::FacetRole> roles;
  std::vector<geometry::Shell> shells;
  std::vector<std::uint32_t> depths;
};

Topology topology_of(const Facets& facets) {
  Topology t;
  const geometry::VertexMerge merge =
      geometry::merge_vertices(facets, geometry::finite_box(facets));
  t.roles = geometry::classify_facets(facets, merge.vertex_ids);
  t.edges = geometry::analyse_edges(merge.vertex_ids, t.roles,
                                    static_cast<std::uint32_t>(merge.position_corner.size()));
  t.shells = geometry::measure_shells(facets, t.edges);
  t.depths = geometry::nest_shells(facets, &merge, t.edges, t.shells);
  return t;
}

geometry::Intersections intersections_of(const Facets& facets) {
  const geometry::VertexMerge merge =
      geometry::merge_vertices(facets, geometry::finite_box(facets));
  std::vector<geometry::FacetRole> roles = geometry::classify_facets(facets, merge.vertex_ids);
  static_cast<void>(geometry::analyse_edges(
      merge.vertex_ids, roles, static_cast<std::uint32_t>(merge.position_corner.size())));
  return geometry::find_intersections(facets, &merge, merge.vertex_ids, roles);
}

double volume_of(const std::vector<geometry::Shell>& shells) {
  double volume = 0;
  for (const geometry::Shell& s : shells) volume += s.volume;
  return volume;
}

// ---------------------------------------------------------------------------
// Copies of a facet: the same way round they are repeated, opposite they
// are a wall.

TEST(InternalWalls, OppositeCopiesAreWallsAndSameWayCopiesRepeat) {
  const Facets a = box_model({0, 0, 0}, {1, 1, 1});
  const Facets b = box_model({1, 0, 0}, {2, 1, 1});  // glued to a's x = 1 face
  const Facets one = {a[10]};
  struct Case {
    std::string_view name;
    Facets facets;
    std::int64_t walls, repeated, open, nonmanifold, shells;
    double volume;
  };
  const Case cases[] = {
      {"two cubes glued along a face", a + b, 2, 0, 0, 0, 1, 2.0},
      {"glued the other way round", b + a, 2, 0, 0, 0, 1, 2.0},
      {"a facet twice the same way", a + one, 0, 1, 0, 0, 1, 1.0},
      {"a facet and its reverse on a closed cube: a stray copy", a + flipped(one), 0, 1, 0, 0, 1,
       1.0},
      {"reverse then same on a closed cube: two stray copies", a + flipped(one) + one, 0, 2, 0, 0,
       1, 1.0},
      {"a lone facet, both ways round", one + flipped(one), 1, 0, 0, 0, 0, 0.0},
      {"three the same way", a + one + one, 0, 2, 0, 0, 1, 1.0},
      {"a cube and its inside out copy: nothing left", a + flipped(a), 12, 0, 0, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Topology t = topology_of(c.facets);
    EXPECT_EQ(t.edges.internal_wall_pairs, c.walls);
    EXPECT_EQ(t.edges.repeated_facets, c.repeated);
    EXPECT_EQ(t.edges.open_edges, c.open);
    EXPECT_EQ(t.edges.nonmanifold_edges, c.nonmanifold);
    EXPECT_EQ(t.edges.misoriented_edges, 0);
    EXPECT_EQ(t.edges.shell_count, static_cast<std::uint32_t>(c.shells));
    if (c.open == 0) {
      EXPECT_NEAR(volume_of(t.shells), c.volume, 1e-12);
    }
    std::int64_t marked = 0;
    for (const geometry::FacetRole role : t.roles) {
      marked += role == geometry::FacetRole::internal_wall ? 1 : 0;
    }
    EXPECT_EQ(marked, 2 * c.walls);
  }
}

// ---------------------------------------------------------------------------
// Intersections: an exact reference on integer coordinates.

using IntPoint = std::array<std::int64_t, 3>;

IntPoint integer(const Point& p) {
  return {std::llround(p[0]), std::llround(p[1]), std::llround(p[2])};
}

std::int64_t orient(const IntPoint& a, const IntPoint& b, const IntPoint& c, const IntPoint& d) {
  const std::int64_t u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const std::int64_t v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const std::int64_t w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  const std::int64_t det = u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                           u[2] * (v[0] * w[1] - v[1] * w[0]);
  return (det > 0) - (det < 0);
}

// Segment pq against the closed triangle abc, for a segment that never lies
// in the triangle's plane (asserted).
bool segment_meets(const IntPoint& p, const IntPoint& q, const std::array<IntPoint, 3>& t) {
  const std::int64_t sp = orient(t[0], t[1], t[2], p);
  const std::int64_t sq = orient(t[0], t[1], t[2], q);
  EXPECT_FALSE(sp == 0 && sq == 0) << "the reference takes no segment in a facet's plane";
  if (sp * sq > 0) return false;
  const std::int64_t s1 = orient(p, q, t[0], t[1]);
  const std::int64_t s2 = orient(p, q, t[1], t[2]);
  const std::int64_t s3 = orient(p, q, t[2], t[0]);
  return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

// Two triangles in no common plane meet exactly when a side of one meets
// the other: the segment where they meet ends on a side of one of them.
bool triangles_meet(const Triangle& a, const Triangle& b) {
  const std::array<IntPoint, 3> ia = {integer(a[0]), integer(a[1]), integer(a[2])};
  const std::array<IntPoint, 3> ib = {integer(b[0]), integer(b[1]), integer(b[2])};
  for (std::size_t k = 0; k < 3; ++k) {
    if (segment_meets(ia[k], ia[(k + 1) % 3], ib)) return true;
    if (segment_meets(ib[k], ib[(k + 1) % 3], ia)) return true;
  }
  return false;
}

TEST(Intersections, BoxesPushedIntoEachOtherAgreeWithTheExactReference) {
  // Integer corners, and no face plane of one box is a face plane of the
  // other, so that no two facets of different boxes share a plane.
  struct Case {
    std::string_view name;
    Point low_a, high_a, low_b, high_b;
  };
  const Case cases[] = {
      {"a bar through one face", {0, 0, 0}, {4, 4, 4}, {2, 1, 1}, {6, 3, 3}},
      {"corner into corner", {0, 0, 0}, {4, 4, 4}, {3, 1, 2}, {7, 5, 6}},
      {"a bar right through", {0, 0, 0}, {4, 4, 4}, {-1, 1, 1}, {5, 3, 3}},
      {"apart", {0, 0, 0}, {4, 4, 4}, {5, 1, 1}, {7, 3, 3}},
      {"one wholly inside the other: no facet meets", {0, 0, 0}, {8, 8, 8}, {1, 3, 2}, {5, 5, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Facets a = box_model(c.low_a, c.high_a);
    const Facets b = box_model(c.low_b, c.high_b);
    std::int64_t expected = 0;
    std::vector<std::uint32_t> facets;
    std::vector<bool> involved(a.size() + b.size(), false);
    for (std::size_t i = 0; i < a.size(); ++i) {
      for (std::size_t j = 0; j < b.size(); ++j) {
        if (!triangles_meet(a[i], b[j])) continue;
        ++expected;
        involved[i] = true;
        involved[a.size() + j] = true;
      }
    }
    for (std::size_t f = 0; f < involved.size(); ++f) {
      if (involved[f]) facets.push_back(static_cast<std::uint32_t>(f));
    }
    const geometry::Intersections found = intersections_of(a + b);
    EXPECT_EQ(found.pairs, expected);
    EXPECT_EQ(found.facets, facets);
  }
}

// Enough facets that the search is shared between two threads, boxes spread
// over a plane so that runs of the search meet runs far from them in its
// order: each box of a 20 by 20 grid is pushed into its neighbour along x
// and apart from every other box, so only those neighbours can meet.
TEST(Intersections, AGridOfBoxesPushedIntoTheirNeighboursAgreesWithTheReference) {
  constexpr int SIDE = 20;
  std::vector<Facets> boxes;
  for (int i = 0; i < SIDE; ++i) {
    for (int j = 0; j < SIDE; ++j) {
      // Odd columns lower, thinner and shifted: no plane of a box is a plane
      // of its neighbour's.
      const double s = i % 2;
      boxes.push_back(box_model({4.0 * i, 4.0 * j + s, s}, {4.0 * i + 5, 4.0 * j + 2 + s, 3 - s}));
    }
  }
  Facets model;
  for (const Facets& b : boxes) model = model + b;
  ASSERT_GT(model.size(), 4096U);
  std::int64_t expected = 0;
  std::vector<bool> involved(model.size(), false);
  for (int i = 0; i + 1 < SIDE; ++i) {
    for (int j = 0; j < SIDE; ++j) {
      const std::size_t a = static_cast<std::size_t>(i * SIDE + j);
      const std::size_t b = a + SIDE;  // its neighbour along x
      for (std::size_t p = 0; p < 12; ++p) {
        for (std::size_t q = 0; q < 12; ++q) {
          if (!triangles_meet(boxes[a][p], boxes[b][q])) continue;
          ++expected;
          involved[12 * a + p] = true;
          involved[12 * b + q] = true;
        }
      }
    }
  }
  std::vector<std::uint32_t> facets;
  for (std::size_t f = 0; f < involved.size(); ++f) {
    if (involved[f]) facets.push_back(static_cast<std::uint32_t>(f));
  }
  ASSERT_GT(expected, 0);
  const geometry::Intersections found = intersections_of(model);
  EXPECT_EQ(found.pairs, expected);
  EXPECT_EQ(found.facets, facets);
}

TEST(Intersections, FacetsThatShareAnEdgeOrACornerOnlyWhenTheyOverlap) {
  const auto pair = [](Triangle f, Triangle g) { return Facets{f, g}; };
  const Point o = {0, 0, 0};
  const Point x2 = {2, 0, 0};
  const Point y2 = {0, 2, 0};
  struct Case {
    std::string_view name;
    Facets facets;
    std::int64_t pairs;
  };
  const Case cases[] = {
      {"a flat square of two facets", pair({o, {1, 0, 0}, {1, 1, 0}}, {o, {1, 1, 0}, {0, 1, 0}}),
       0},
      {"a fold along a shared side", pair({o, {1, 0, 0}, {1, 1, 0}}, {o, {1, 0, 0}, {0, 1, 1}}), 0},
      {"folded flat onto each other", pair({o, {1, 0, 0}, {1, 1, 0}}, {o, {1, 0, 0}, {0.5, 2, 0}}),
       1},
      {"a shared corner in one plane, apart",
       pair({o, {1, 0, 0}, {1, 1, 0}}, {o, {-1, 1, 0}, {-1, 0, 0}}), 0},
      {"a shared corner in one plane, overlapping",
       pair({o, x2, {2, 2, 0}}, {o, {2, 1, 0}, {1, 2, 0}}), 1},
      {"a shared corner, the other side piercing",
       pair({o, x2, y2}, {o, {1, 0.5, -1}, {0.5, 1, 1}}), 1},
      {"a shared corner, touching there only", pair({o, x2, y2}, {o, {0, -1, 1}, {-1, 0, 1}}), 0},
      {"a corner of one on the other's face",
       pair({o, x2, y2}, {Point{0.5, 0.5, 0}, Point{1, 1, 1}, Point{0, 1, 1}}), 1},
      {"apart, parallel", pair({o, x2, y2}, {Point{0, 0, 1}, Point{2, 0, 1}, Point{0, 2, 1}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(intersections_of(c.facets).pairs, c.pairs);
  }
}

TEST(Intersections, CleanCurvedModelsHaveNone) {
  const std::pair<std::string_view, Facets> models[] = {
      {"sphere", testing_support::sphere_model(1.0, 4)},
      {"torus", testing_support::torus_model(3.0, 1.0, 48, 24)},
      {"fine cube", testing_support::fine_cube_model(20)},
      {"cube at map coordinates", box_model({6.5e5, 5.3e6, 17}, {6.5e5 + 2, 5.3e6 + 2, 19})},
  };
  for (const auto& [name, facets] : models) {
    SCOPED_TRACE(name);
    EXPECT_EQ(intersections_of(facets).pairs, 0);
  }
}

// ---------------------------------------------------------------------------
// Unions

TEST(Union, OverlappingBodiesBecomeOneClosedSurfaceOfTheUnitedVolume) {
  struct Case {
    std::string_view name;
    Facets facets;
    double volume;  // by inclusion and exclusion
    std::int64_t shells, cavities;
  };
  const Case cases[] = {
      {"a bar pushed into a box", box_model({0, 0, 0}, {4, 4, 4}) + box_model({2, 1, 1}, {6, 3, 3}),
       64.0 + 16.0 - 8.0, 1, 0},
      {"corner into corner", box_model({0, 0, 0}, {4, 4, 4}) + box_model({3, 1, 2}, {7, 5, 6}),
       64.0 + 64.0 - 1.0 * 3.0 * 2.0, 1, 0},
      {"touching inside a face, triangulated otherwise",
       box_model({0, 0, 0}, {1, 1, 1}) + mirrored_box({1, 0.25, 0.25}, {2, 0.75, 0.75}), 1.25, 1,
       0},
      {"a hollow body united with a bar, the cavity kept",
       box_model({0, 0, 0}, {4, 4, 4}) + flipped(box_model({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5})) +
           box_model({3, 1, 1}, {6, 3, 3}),
       64.0 - 1.0 + 12.0 - 4.0, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const geometry::Union united = geometry::unite_bodies(c.facets);
    ASSERT_EQ(united.status, geometry::Union::Status::united);
    EXPECT_TRUE(united.refused_shells.empty());
    const Topology t = topology_of(united.facets);
    EXPECT_EQ(t.edges.open_edges, 0);
    EXPECT_EQ(t.edges.nonmanifold_edges, 0);
    EXPECT_EQ(t.edges.misoriented_edges, 0);
    EXPECT_EQ(t.edges.shell_count, static_cast<std::uint32_t>(c.shells));
    std::int64_t cavities = 0;
    for (std::size_t s = 0; s < t.shells.size(); ++s) {
      EXPECT_EQ(geometry::facing_of(t.shells[s], t.depths[s]), geometry::ShellFacing::agrees);
      cavities += t.depths[s] % 2;
    }
    EXPECT_EQ(cavities, c.cavities);
    EXPECT_NEAR(volume_of(t.shells), c.volume, 1e-9 * c.volume);
    EXPECT_EQ(intersections_of(united.facets).pairs, 0);
  }
}

TEST(Union, BodiesThatCannotBeUnitedAreNamedAndLeftAsTheyWere) {
  Facets open = box_model({2, 1, 1}, {6, 3, 3});
  open.erase(open.begin() + 2);  // facet 14 of the model is gone: an open bar
  const Facets box = box_model({0, 0, 0}, {4, 4, 4});
  struct Case {
    std::string_view name;
    Facets facets;
    std::vector<std::uint32_t> refused;
  };
  const Case cases[] = {
      {"an open bar pushed into a box", box + open, {12}},
      {"an inside-out bar", box + flipped(box_model({2, 1, 1}, {6, 3, 3})), {12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const geometry::Union united = geometry::unite_bodies(c.facets);
    EXPECT_EQ(united.status, geometry::Union::Status::refused);
    EXPECT_EQ(united.refused_shells, c.refused);
    EXPECT_GT(united.intersecting_pairs_left, 0);
  }
  const geometry::Union apart = geometry::unite_bodies(box + box_model({5, 0, 0}, {6, 1, 1}));
  EXPECT_EQ(apart.status, geometry::Union::Status::nothing_to_do);
  const geometry::Union kept =
      geometry::unite_bodies(box + box_model({2, 1, 1}, {6, 3, 3}), /*unite=*/false);
  EXPECT_EQ(kept.status, geometry::Union::Status::nothing_to_do);
  EXPECT_EQ(kept.intersecting_pairs_left,
            intersections_of(box + box_model({2, 1, 1}, {6, 3, 3})).pairs);
}

// ---------------------------------------------------------------------------
// Shells that the mending would lose whole.

TEST(DroppedShells, AWholePieceDroppedIsLocated) {
  const Facets huge = box_model({0, 0, 0}, {1e7, 1e7, 1e7});
  const Facets tiny = box_model({2e7, 0, 0}, {2e7 + 1e-6, 1e-6, 1e-6});
  const Facets unit = box_model({0, 0, 0}, {1, 1, 1});
  struct Case {
    std::string_view name;
    Facets facets;
    std::int64_t dropped;
    std::vector<std::int64_t> lines;
  };
  const Case cases[] = {
      {"a 1e-6 cube beside a 1e7 cube", huge + tiny, 1, {13}},
      {"the tiny cube first", tiny + huge, 1, {1}},
      {"a cube and its inside-out copy", unit + flipped(unit), 1, {1}},
      {"a sliver inside a closed cube is no piece of its own",
       unit + Facets{{unit[0][0], unit[0][1], unit[0][1]}},
       0,
       {}},
      {"two cubes glued: the wall goes, the body stays",
       unit + box_model({1, 0, 0}, {2, 1, 1}),
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int64_t> lines(c.facets.size());
    for (std::size_t f = 0; f < lines.size(); ++f) lines[f] = static_cast<std::int64_t>(f) + 1;
    const prepare::MendedModel mended = prepare::mend_model(c.facets, lines);
    EXPECT_EQ(mended.dropped_shells.count, c.dropped);
    EXPECT_EQ(mended.dropped_shells.lines, c.lines);
  }
}

// ---------------------------------------------------------------------------
// The commands on assemblies.

std::string number_text(double value) {
  std::array<char, 32> text{};
  return std::string(text.data(), std::to_chars(text.data(), text.data() + 32, value).ptr);
}

// In the style the converter reads: each facet's line is 7 * f + 2.
std::string stl_text(const Facets& facets) {
  std::string text = "solid model\n";
  for (const Triangle& t : facets) {
    text += "  facet normal 0 0 0\n    outer loop\n";
    for (const Point& p : t) {
      text += "      vertex " + number_text(p[0]) + " " + number_text(p[1]) + " " +
              number_text(p[2]) + "\n";
    }
    text += "    endloop\n  endfacet\n";
  }
  return text + "endsolid model\n";
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(AssemblyCommands, CheckNamesWhatPrepareMendsAndTheResultIsReady) {
  struct Case {
    std::string_view name;
    Facets facets;
    std::string_view finding;  // in the check's summary
    std::string_view key;      // its count in the check's JSON
    std::string count;
    std::string volume_out;
  };
  const Case cases[] = {
      {"two cubes glued along a face",
       box_model({0, 0, 0}, {1, 1, 1}) + box_model({1, 0, 0}, {2, 1, 1}),
       "2 internal walls (facet pairs where bodies touch)", "internal_walls", "2", "2"},
      {"a bar pushed into a box", box_model({0, 0, 0}, {4, 4, 4}) + box_model({2, 1, 1}, {6, 3, 3}),
       " pairs of facets cutting through each other", "intersecting_pairs",
       std::to_string(
           intersections_of(box_model({0, 0, 0}, {4, 4, 4}) + box_model({2, 1, 1}, {6, 3, 3}))
               .pairs),
       "72"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("in.stl", stl_text(c.facets));
    const auto checked = testing_support::run_check(dir, {"--frequency", "1", "in.stl"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(contains(checked.out, c.finding)) << checked.out;
    const auto json = testing_support::run_check(dir, {"--json", "--frequency", "1", "in.stl"});
    EXPECT_EQ(testing_support::json_value(json.out, c.key), c.count);
    const auto view =
        testing_support::run_check(dir, {"--view", "v.plt", "--frequency", "1", "in.stl"});
    EXPECT_TRUE(contains(dir.read("v.plt"),
                         c.key == "internal_walls" ? "internal walls" : "intersecting facets"));

    const auto prepared =
        testing_support::run_prepare(dir, {"--no-refine", "--frequency", "1", "in.stl", "out.stl"});
    EXPECT_EQ(prepared.status, 0) << prepared.out << prepared.err;
    const auto rechecked =
        testing_support::run_check(dir, {"--json", "--frequency", "1", "out.stl"});
    EXPECT_EQ(rechecked.status, 0) << rechecked.out;
    EXPECT_EQ(testing_support::json_value(rechecked.out, "shells"), "1");
    EXPECT_EQ(testing_support::json_value(rechecked.out, "nonmanifold_edges"), "0");
    EXPECT_NEAR(std::stod(testing_support::json_value(rechecked.out, "volume")),
                std::stod(c.volume_out), 1e-9 * std::stod(c.volume_out));

    const auto kept = testing_support::run_prepare(
        dir, {"--no-refine", "--keep-bodies", "--frequency", "1", "in.stl", "kept.stl"});
    EXPECT_EQ(kept.status, c.key == "internal_walls" ? 0 : 1) << kept.out;
  }
}

TEST(AssemblyCommands, ATinyBodyBesideAHugeOneIsNeverDroppedSilently) {
  const Facets model =
      box_model({0, 0, 0}, {1e7, 1e7, 1e7}) + box_model({2e7, 0, 0}, {2e7 + 1e-6, 1e-6, 1e-6});
  TempDir dir;
  dir.write("in.stl", stl_text(model));
  const auto prepared = testing_support::run_prepare(
      dir, {"--no-refine", "--frequency", "1e-6", "in.stl", "out.stl"});
  EXPECT_EQ(prepared.status, 1) << prepared.out;
  // The tiny cube's first facet is the thirteenth: line 7 * 12 + 2.
  EXPECT_TRUE(contains(prepared.out, "1 piece of surface dropped whole")) << prepared.out;
  EXPECT_TRUE(contains(prepared.out, "(at line 86 of in.stl)")) << prepared.out;
  const auto json = testing_support::run_prepare(
      dir, {"--json", "--no-refine", "--frequency", "1e-6", "in.stl", "out.stl"});
  EXPECT_EQ(testing_support::json_value(json.out, "dropped_shells"), "1");
  EXPECT_EQ(testing_support::json_value(json.out, "ready"), "false");
  EXPECT_TRUE(contains(json.out, R"({"kind": "dropped_shells", "count": 1, "lines": [86]})"))
      << json.out;
}

}  // namespace
