// The built-in art documents, drawn by the project: white shapes, no text, no
// references to other files.
#include "quarn/assets/art_catalogue.hpp"

#include <array>

namespace quarn::assets {
namespace {

// The width and height of each document keep the ratio of its viewBox, so a shape scales evenly:
// the rounded frame is 384 by 240 over 160 by 100 units, 2.4 pixels a unit both ways. A stroke
// reaches half its width beyond its path and must stay inside the viewBox or it is cut: the square
// outline starts at 12 with a stroke of 9, so it paints from 7.5 to 92.5. The count of 17 is
// written out; one entry too many does not compile, while one too few leaves a value-initialized
// entry at the end.
constexpr std::array<PackagedArt, 17> kArt{
    {
        {"art-square-9f3q", "Square", "Shapes",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 100 100"><rect x="8" y="8" width="84" height="84" fill="#ffffff"/></svg>)svg"},
        {"art-square-outline-4td7", "Square outline", "Shapes",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 100 100"><rect x="12" y="12" width="76" height="76" fill="none" stroke="#ffffff" stroke-width="9"/></svg>)svg"},
        {"art-circle-6kbz", "Circle", "Shapes",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 100 100"><circle cx="50" cy="50" r="42" fill="#ffffff"/></svg>)svg"},
        {"art-ring-x8vm", "Ring", "Shapes",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 100 100"><circle cx="50" cy="50" r="40" fill="none" stroke="#ffffff" stroke-width="9"/></svg>)svg"},
        {"art-triangle-h5rc", "Triangle", "Shapes",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 100 100"><polygon points="50,8 92,86 8,86" fill="#ffffff"/></svg>)svg"},
        {"art-star-p3jd", "Star", "Shapes",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 100 100"><polygon points="50,8 60,36.2 89.9,37 66.2,55.3 74.7,84 50,67 25.3,84 33.8,55.3 10.1,37 40,36.2" fill="#ffffff"/></svg>)svg"},
        {"art-burst-z7qs", "Burst", "Shapes",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 100 100"><polygon points="50,2 57.8,21 74,8.4 71.2,28.8 91.6,26 79,42.2 98,50 79,57.8 91.6,74 71.2,71.2 74,91.6 57.8,79 50,98 42.2,79 26,91.6 28.8,71.2 8.4,74 21,57.8 2,50 21,42.2 8.4,26 28.8,28.8 26,8.4 42.2,21" fill="#ffffff"/></svg>)svg"},
        {"art-rounded-frame-w2np", "Rounded frame", "Shapes",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="384" height="240" viewBox="0 0 160 100"><rect x="6" y="6" width="148" height="88" rx="12" ry="12" fill="none" stroke="#ffffff" stroke-width="8"/></svg>)svg"},
        {"art-arrow-right-b4mw", "Arrow right", "Arrows",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="160" viewBox="0 0 128 80"><polygon points="4,28 76,28 76,8 124,40 76,72 76,52 4,52" fill="#ffffff"/></svg>)svg"},
        {"art-arrow-left-t9xk", "Arrow left", "Arrows",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="160" viewBox="0 0 128 80"><polygon points="124,28 52,28 52,8 4,40 52,72 52,52 124,52" fill="#ffffff"/></svg>)svg"},
        {"art-arrow-up-c2fv", "Arrow up", "Arrows",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="256" viewBox="0 0 80 128"><polygon points="28,124 28,52 8,52 40,4 72,52 52,52 52,124" fill="#ffffff"/></svg>)svg"},
        {"art-arrow-down-n6hy", "Arrow down", "Arrows",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="256" viewBox="0 0 80 128"><polygon points="28,4 28,76 8,76 40,124 72,76 52,76 52,4" fill="#ffffff"/></svg>)svg"},
        {"art-chevron-right-d8ls", "Chevron", "Arrows",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="200" viewBox="0 0 80 100"><polyline points="24,12 60,50 24,88" fill="none" stroke="#ffffff" stroke-width="13" stroke-linecap="round" stroke-linejoin="round"/></svg>)svg"},
        {"art-check-r5gt", "Check", "Marks",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 100 100"><polyline points="16,52 39,76 84,24" fill="none" stroke="#ffffff" stroke-width="13" stroke-linecap="round" stroke-linejoin="round"/></svg>)svg"},
        {"art-cross-m1qw", "Cross",
         "Marks", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 100 100"><line x1="24" y1="24" x2="76" y2="76" stroke="#ffffff" stroke-width="13" stroke-linecap="round"/><line x1="76" y1="24" x2="24" y2="76" stroke="#ffffff" stroke-width="13" stroke-linecap="round"/></svg>)svg"},
        {"art-speech-bubble-v4zn", "Speech bubble", "Callouts",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="250" viewBox="0 0 120 100"><rect x="6" y="6" width="108" height="68" rx="14" ry="14" fill="#ffffff"/><polygon points="34,70 34,96 60,70" fill="#ffffff"/></svg>)svg"},
        {"art-lower-third-bar-j7cp", "Lower third bar", "Callouts",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="640" height="120" viewBox="0 0 320 60"><rect x="0" y="0" width="320" height="60" rx="8" ry="8" fill="#ffffff"/></svg>)svg"},
    }};

}  // namespace

// The span points into the constant table, which lives as long as the program, so callers may keep
// it, and pointers to its entries, without owning anything. The entries come in the order written
// above, which keeps those of a group next to each other.
std::span<const PackagedArt> packaged_art_catalogue() noexcept { return kArt; }

// Matches the whole id, case included; the title is not looked at. The result points into the
// table and must not be freed. Both functions in art_bitmap.cpp go through here and turn null into
// their PackagedArtMissing error, so an id that is renamed in the table stops resolving for
// callers that still hold the old one.
const PackagedArt* packaged_art_lookup(std::string_view id) noexcept {
  // The walk stops at the first match. If two entries had the same id, the second could never be
  // found, so a new entry needs an id of its own.
  for (const PackagedArt& a : kArt)
    if (a.id == id) return &a;
  // An empty id ends here too, as no entry has one.
  return nullptr;
}

}  // namespace quarn::assets
