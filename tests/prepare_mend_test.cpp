// The mend of degenerate facets on bodies whose truth is known by
// construction: a thin plate or bar is a correct body whose sides are
// needles, and must come out closed with its volume; needles that are
// artefacts of the tessellation (a vertex next to another on a flat face, a
// sliver closing a T-junction) are still mended. The checks here are the
// test's own: every side used once each way by exact coordinates, the
// volume summed in long double about a corner of the model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "geometry/facet_soup.h"
#include "prepare/mend.h"
#include "reading/model_reader.h"
#include "support.h"
#include "support_cli.h"
#include "support_models.h"

namespace {

using geometry::Point;
using geometry::Triangle;
using testing_support::box_model;
using testing_support::cad_plate_model;
using testing_support::converter_style;
using testing_support::json_value;
using testing_support::moved_model;
using testing_support::needle_fan_model;
using testing_support::read_facets;
using testing_support::TempDir;
using Facets = std::vector<Triangle>;

// Every directed side used exactly once and its reverse exactly once: the
// surface is closed, manifold and consistently turned.
bool closed_and_consistent(const Facets& facets) {
  using Key = std::tuple<double, double, double>;
  std::map<std::pair<Key, Key>, int> directed;
  for (const Triangle& f : facets) {
    for (std::size_t k = 0; k < 3; ++k) {
      const Point& a = f[k];
      const Point& b = f[(k + 1) % 3];
      ++directed[{{a[0], a[1], a[2]}, {b[0], b[1], b[2]}}];
    }
  }
  for (const auto& [side, uses] : directed) {
    const auto back = directed.find({side.second, side.first});
    if (uses != 1 || back == directed.end() || back->second != 1) return false;
  }
  return !facets.empty();
}

// The enclosed volume, about the model's first corner so that a body at map
// coordinates keeps its digits.
long double volume(const Facets& facets) {
  if (facets.empty()) return 0;
  const Point& o = facets[0][0];
  long double six = 0;
  for (const Triangle& t : facets) {
    long double c[3][3];
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t axis = 0; axis < 3; ++axis) {
        c[k][axis] = static_cast<long double>(t[k][axis]) - o[axis];
      }
    }
    six += c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) -
           c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
           c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
  }
  return six / 6;
}

// The 1e-3 plate with its front wall a fan from the middle of its bottom
// rim, w, where the bottom face is a fan too: one wall facet is a needle
// whose longest side is the top rim, the wall's sharp edge with the top.
Facets plate_with_fanned_wall() {
  Facets facets;
  for (const Triangle& t : box_model({0, 0, 0}, {1, 1, 1e-3})) {
    const bool bottom = t[0][2] == 0 && t[1][2] == 0 && t[2][2] == 0;
    const bool front = t[0][1] == 0 && t[1][1] == 0 && t[2][1] == 0;
    if (!bottom && !front) facets.push_back(t);
  }
  const Point w{0.5, 0, 0};
  const Point p000{0, 0, 0};
  const Point p100{1, 0, 0};
  const Point p010{0, 1, 0};
  const Point p110{1, 1, 0};
  const Point p001{0, 0, 1e-3};
  const Point p101{1, 0, 1e-3};
  for (const Triangle& t : Facets{{w, p000, p010},
                                  {w, p010, p110},
                                  {w, p110, p100},
                                  {p000, w, p001},
                                  {w, p100, p101},
                                  {w, p101, p001}}) {
    facets.push_back(t);
  }
  return facets;
}

// The unit cube whose top face is split at the middle of its front side,
// which the front face keeps whole, and the sliver on the front face that
// closes the seam between them.
Facets sliver_closing_a_t_junction() {
  Facets facets = testing_support::topless_cube_model();
  const Point p{0, 0, 1};
  const Point q{1, 0, 1};
  const Point m{0.5, 0, 1};
  const Point c{1, 1, 1};
  const Point d{0, 1, 1};
  for (const Triangle& t : Facets{{p, m, d}, {m, c, d}, {m, q, c}, {p, q, m}}) {
    facets.push_back(t);
  }
  return facets;
}

// A tetrahedron with two needles (0.25 degrees) on the short side c-d,
// which slants 24 degrees out of the plane a-b-d: collapsing it would fold
// the shell into two facets back to back.
Facets needle_tetrahedron() {
  const Point a{0, 0, 0};
  const Point b{1, 0, 0};
  const Point c{0.5, 1, 0};
  const Point d{0.5, 1.0045, 0.002};
  return {{a, c, b}, {a, b, d}, {b, c, d}, {c, a, d}};
}

// The unit cube with a needle standing on one of its edges (an edge of
// three facets) and a pair of slivers beside it that closes nothing.
Facets cube_with_strays() {
  Facets facets = box_model({0, 0, 0}, {1, 1, 1});
  facets.push_back({Point{0, 0, 0}, Point{1, 0, 0}, Point{0.5, -1e-3, -1e-3}});
  facets.push_back({Point{2, 0, 0}, Point{3, 0, 0}, Point{2.5, 1e-9, 0}});
  facets.push_back({Point{3, 0, 0}, Point{2, 0, 0}, Point{2.5, -1e-9, 0}});
  return facets;
}

constexpr Point MAP = testing_support::MAP_OFFSET;

struct MendCase {
  std::string_view name;
  Facets model;
  std::size_t facets;        // written
  long double volume;        // of the body written
  long double volume_error;  // at most, from `volume`
  std::int64_t swapped;
  std::int64_t collapsed;
  std::int64_t dropped = 0;  // degenerate facets
  std::int64_t walls = 0;    // internal walls (pairs) dropped
};

std::vector<MendCase> mend_cases() {
  const auto plate = [](double thickness) { return box_model({0, 0, 0}, {1, 1, thickness}); };
  return {
      // Correct bodies whose sides are needles (0.057 and 0.00057 degrees):
      // nothing to mend, nothing dropped, closed as read.
      {"plate 1e-3 thick", plate(1e-3), 12, 1e-3L, 1e-15L, 0, 0},
      {"plate 1e-5 thick", plate(1e-5), 12, 1e-5L, 1e-17L, 0, 0},
      {"plate 1e-3 thick at map coordinates", moved_model(plate(1e-3), MAP), 12, 1e-3L, 1e-15L, 0,
       0},
      {"plate 1e-5 thick at map coordinates", moved_model(plate(1e-5), MAP), 12, 1e-5L, 1e-17L, 0,
       0},
      {"plate with a fanned wall", plate_with_fanned_wall(), 14, 1e-3L, 1e-15L, 0, 0},
      {"bar 1 x 1e-3 x 1e-3", box_model({0, 0, 0}, {1, 1e-3, 1e-3}), 12, 1e-6L, 1e-18L, 0, 0},
      // Its walls are rows of needles in the walls' planes: a collapse
      // there would leave needles, so none is made, and none is dropped.
      {"plate cut 4 x 4, 1e-3 thick", cad_plate_model(4, 1e-3), 192, 1e-3L, 1e-15L, 0, 0},
      // Artefacts: the vertex beside another collapses into it (also when
      // raised by more than the merge tolerance); the sliver is swapped.
      {"needle fan on a flat face", needle_fan_model(1e-3, 0), 14, 1, 1e-15L, 0, 1},
      {"needle fan, raised 1e-7", needle_fan_model(1e-3, 1e-7), 14, 1, 1e-7L, 0, 1},
      {"sliver closing a T-junction", sliver_closing_a_t_junction(), 14, 1, 1e-15L, 1, 0},
      // Needles that close nothing go; those of a closed shell too small to
      // lose a facet stay.
      // The stray pair, one vertex at the tip once merged, is two needles
      // on the same three vertices back to back: a wall, both facets gone.
      {"cube with a needle fin and stray slivers", cube_with_strays(), 12, 1, 1e-15L, 0, 0, 1, 1},
      {"tetrahedron of needles", needle_tetrahedron(), 4, 0.002L / 6, 1e-18L, 0, 0},
  };
}

TEST(DegenerateMend, KeepsBodiesClosedAndMendsArtefacts) {
  for (const MendCase& c : mend_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(closed_and_consistent(c.model) || c.dropped > 0);
    std::vector<std::int64_t> lines(c.model.size());
    for (std::size_t f = 0; f < lines.size(); ++f) lines[f] = static_cast<std::int64_t>(2 + 7 * f);
    const prepare::MendedModel mended = prepare::mend_model(c.model, lines);
    EXPECT_EQ(mended.facets.size(), c.facets);
    EXPECT_EQ(mended.lines.size(), mended.facets.size());
    EXPECT_TRUE(closed_and_consistent(mended.facets));
    EXPECT_NEAR(static_cast<double>(volume(mended.facets)), static_cast<double>(c.volume),
                static_cast<double>(c.volume_error));
    EXPECT_EQ(mended.slivers_swapped, c.swapped);
    EXPECT_EQ(mended.needles_collapsed, c.collapsed);
    EXPECT_EQ(mended.dropped_degenerate, c.dropped);
    EXPECT_EQ(mended.dropped_internal_walls, c.walls);
    EXPECT_EQ(mended.shells, 1);
    EXPECT_EQ(mended.shells_turned_outward, 0);
  }
}

// The command on a thin plate, with and without the remesh: the plate is
// written closed with its volume, and the run ends with 1 naming the needles
// it could not mend.
TEST(DegenerateMend, ThinPlateIsWrittenWholeAndNamed) {
  // Mended only, bisected, remeshed.
  for (const std::string refine : {"--no-refine", "--refine-only", ""}) {
    SCOPED_TRACE(refine);
    TempDir dir;
    dir.write("in.stl", converter_style(moved_model(box_model({0, 0, 0}, {1, 1, 1e-3}), MAP)));
    std::vector<std::string> arguments = {"--json", "in.stl", "out.stl"};
    if (!refine.empty()) arguments.insert(arguments.begin(), refine);
    const auto run = testing_support::run_prepare(dir, arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(json_value(run.out, "dropped_degenerate"), "0");
    EXPECT_NE(
        json_value(run.out, "findings").find("{\"kind\": \"degenerate_facets\", \"count\": 8,"),
        std::string::npos)
        << run.out;
    const Facets out = read_facets(dir / "out.stl");
    EXPECT_EQ(json_value(run.out, "facets"), std::to_string(out.size()));
    EXPECT_TRUE(closed_and_consistent(out));
    EXPECT_NEAR(static_cast<double>(volume(out)), 1e-3, 1e-15);
  }
}

// What the preparation writes of a body with needles in its surface, as its
// own report and the check on OUT tell it, alike: closed, one shell, the
// volume by construction; needles it cannot mend (a thin plate's walls)
// are written and named, artefacts mended. A weld wider than the plate is
// thick finds no gap: the plate's rims are no open edges to join (once
// they were, and welding them collapsed the plate to nothing).
TEST(DegenerateMend, CheckOnOutAgreesWithTheReportOnNeedles) {
  for (const testing_support::NeedleModel& c : testing_support::needle_models()) {
    for (const std::string weld : {"", "0.01"}) {
      SCOPED_TRACE(c.name + (weld.empty() ? "" : ", --weld " + weld));
      TempDir dir;
      dir.write("in.stl", converter_style(c.facets));
      const std::vector<std::string> settings = {"--frequency", "1"};
      std::vector<std::string> arguments = {"--json", "--no-refine", "in.stl", "out.stl"};
      arguments.insert(arguments.begin(), settings.begin(), settings.end());
      if (!weld.empty()) arguments.insert(arguments.begin(), {"--weld", weld});
      const auto prepared = testing_support::run_prepare(dir, arguments);
      EXPECT_EQ(prepared.status, c.mended ? 0 : 1) << prepared.err;
      EXPECT_EQ(json_value(prepared.out, "welded_edges"), "0");
      const Facets out = read_facets(dir / "out.stl");
      EXPECT_TRUE(closed_and_consistent(out));
      EXPECT_NEAR(static_cast<double>(volume(out)), c.volume, c.volume * 1e-9);
      EXPECT_EQ(json_value(prepared.out, "open_edges"), "0");
      EXPECT_EQ(json_value(prepared.out, "shells"), "1");
      EXPECT_EQ(json_value(prepared.out, "dropped_degenerate"), "0");

      std::vector<std::string> check_arguments = {"--json", "out.stl"};
      check_arguments.insert(check_arguments.begin(), settings.begin(), settings.end());
      const auto checked = testing_support::run_check(dir, check_arguments);
      EXPECT_EQ(checked.status, prepared.status) << checked.out;
      for (const std::string_view key : {"ready", "findings", "open_edges", "shells"}) {
        EXPECT_EQ(json_value(checked.out, key), json_value(prepared.out, key)) << key;
      }
      EXPECT_EQ(json_value(checked.out, "degenerate_facets"),
                c.mended ? "0" : std::to_string(c.needles));
      EXPECT_EQ(json_value(checked.out, "normals"), "\"outward\"");
    }
  }
}

}  // namespace
