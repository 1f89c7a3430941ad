// The Media Bin pane on the editor model (no GL context) in the headless toolkit with the
// program's own fonts: the empty state, tiles with their badges, names and colours,
// relinking missing files (siblings in the chosen folder, stored paths of either
// system, a file that is not media), double-click placement and the Import button.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/gpu/gpu.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/logo/logo_texture.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "quarn/ui/toolkit/fonts.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;

// Answers the pane's dialogs from queued choices.
struct FakeDialogs final : platform::FileDialogs {
  // Consumed from the front, one for each open_file call. An empty optional in the queue stands
  // for a dialog the user cancelled.
  std::vector<std::optional<fs::path>> picks;
  std::vector<fs::path> many;
  std::optional<platform::DialogError> fail;  // what open_files answers instead
  int opened = 0;
  platform::DialogChoice open_file(const std::string& title, const std::vector<platform::FileFilter>&,
                                   const std::optional<fs::path>&) override {
    // Counts calls to both open_file and open_files.
    ++opened;
    titles.push_back(title);
    // A queue that has run out answers as a cancelled dialog too, so an unexpected extra call
    // changes nothing but the count.
    if (picks.empty()) return std::optional<fs::path>{};
    auto pick = picks.front();
    picks.erase(picks.begin());
    return pick;
  }
  platform::DialogChoices open_files(const std::string& title, const std::vector<platform::FileFilter>& filters,
                                     const std::optional<fs::path>&) override {
    ++opened;
    titles.push_back(title);
    // Holds the filters of the latest call alone, while titles keeps growing over the whole test.
    filter_names.clear();
    for (const auto& f : filters) filter_names.push_back(f.name);
    // The failure wins over many and stays set until the test resets it.
    if (fail) return std::unexpected(*fail);
    return many;
  }
  platform::DialogChoice save_file(const std::string&, const std::vector<platform::FileFilter>&,
                                   const std::optional<fs::path>&, const std::string&) override {
    // Saving and folder picking answer as cancelled and are not counted in opened.
    return std::optional<fs::path>{};
  }
  platform::DialogChoice pick_folder(const std::string&, const std::optional<fs::path>&) override {
    return std::optional<fs::path>{};
  }
  std::vector<std::string> filter_names;
  std::vector<std::string> titles;
};

// One drawn character: its left and right edges, its top, and the colour of its first vertex.
struct Glyph {
  ImWchar codepoint;
  float x0, x1, y0;
  ImU32 colour;
};

// Every glyph quad drawn in the frame, by the uv corners of the atlas's glyphs.
std::vector<Glyph> glyphs(const ImDrawData* data) {
  // Keyed by the top-left uv corner, which the draw list copies unchanged from the font, so exact
  // float comparison works. Invisible glyphs such as the space are left out, as are those without
  // width, so text read back this way has no spaces. If two fonts share a corner, the first one is
  // kept.
  std::map<std::pair<float, float>, const ImFontGlyph*> by_uv;
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
    for (const ImFontGlyph& g : font->Glyphs)
      if (g.Visible && g.U0 != g.U1) by_uv.emplace(std::pair{g.U0, g.V0}, &g);
  std::vector<Glyph> out;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    // Other shapes lie between the glyph quads, so a vertex that matches nothing moves the scan on
    // by one. The bound v + 3 keeps the whole quad inside the buffer.
    for (int v = 0; v + 3 < list->VtxBuffer.Size; ++v) {
      const ImDrawVert& a = list->VtxBuffer[v];
      auto it = by_uv.find({a.uv.x, a.uv.y});
      // Index 2 is the corner diagonally opposite the first. Checking its u as well rejects a
      // stray vertex that merely shares the glyph's top-left uv.
      if (it == by_uv.end() || list->VtxBuffer[v + 2].uv.x != it->second->U1) continue;
      out.push_back(
          {static_cast<ImWchar>(it->second->Codepoint), a.pos.x, list->VtxBuffer[v + 2].pos.x, a.pos.y, a.col});
      // With the loop's own increment this steps over the four vertices of the quad.
      v += 3;
    }
  }
  return out;
}

// The glyphs inside a rectangle, left to right.
std::u32string spelled(const std::vector<Glyph>& all, ImVec2 min, ImVec2 max, float* right = nullptr,
                       ImU32* colour = nullptr) {
  // A glyph belongs to the rectangle that holds its top-left corner. The right and bottom limits
  // are exclusive, so touching rectangles never both claim it.
  std::vector<Glyph> in;
  for (const Glyph& g : all)
    if (g.x0 >= min.x && g.x0 < max.x && g.y0 >= min.y && g.y0 < max.y) in.push_back(g);
  // Sorting by x alone gives readable text for a single line. Glyphs from two lines would be mixed
  // together.
  std::sort(in.begin(), in.end(), [](const Glyph& a, const Glyph& b) { return a.x0 < b.x0; });
  std::u32string text;
  for (const Glyph& g : in) {
    text.push_back(g.codepoint);
    // Only ever raises the caller's value, so it must be initialised before the call. The colour,
    // in contrast, is overwritten and ends as that of the last glyph in the sorted order.
    if (right) *right = std::max(*right, g.x1);
    if (colour) *colour = g.colour;
  }
  return text;
}

// Vertices of that colour inside the rectangle.
int vertices_of(const ImDrawData* data, ImVec2 min, ImVec2 max, ImU32 colour) {
  // Colours are compared exactly, alpha included. The half pixel of margin takes in vertices that
  // lie on the edge or just outside it.
  int n = 0;
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if (v.col == colour && v.pos.x >= min.x - 0.5f && v.pos.x <= max.x + 0.5f && v.pos.y >= min.y - 0.5f &&
          v.pos.y <= max.y + 0.5f)
        ++n;
  return n;
}

// Runs the pane in the harness on a real editor, with dialogs answered by the fake. Items added
// through item() need no file on disk. Tests that import or relink make their sound with wav() and
// then call drain() to let the ingest finish.
class MediaBinPane : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before Editor::create, so that the editor starts with its roots under the
    // scratch directory.
    quarn::ui::testing::use_roots_under(dir.path());
    fs::create_directories(media);
    app = Editor::create(std::nullopt);
    ASSERT_NE(app, nullptr);
    // The program's fonts, which hold "…" and Latin-1 names.
    load_fonts(ImGui::GetIO());
    // There is no uploaded font texture here, so any non-null id will do for the atlas.
    ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    // The lambda reads the members through this on each run, so a test can set logos or queue
    // dialog answers after SetUp.
    harness.set_ui([this] { media_bin_pane(*app, dialogs, logos, nullptr); });
  }

  // All items go into one copy of the project and are committed together, which makes a single
  // history entry however many are added.
  void add_items(const std::vector<core::MediaItem>& items) {
    core::Project next = app->project();
    for (const auto& item : items) next.media_bin.insert(item);
    core::history_commit(app->edit.history, std::move(next));
  }

  static core::MediaItem item(std::string id, std::string path, core::Time duration, bool video = true,
                              bool audio = true) {
    // The id, path and streams are whatever the caller says. Nothing is probed, so the path may
    // name a file that does not exist or that belongs to another system.
    core::MediaItem m;
    m.id = std::move(id);
    m.file_path = std::move(path);
    m.duration = duration;
    m.has_video = video;
    m.has_audio = audio;
    return m;
  }

  void wav(const std::string& name) {
    // One second of a 330 Hz sine at 48 kHz, written to the media folder under the given name. A
    // failed ASSERT here leaves this helper but not the test that called it.
    auto made = test::make_media(
        {"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000:duration=1", (media / name).string()});
    ASSERT_TRUE(made.has_value()) << made.error().message();
  }

  void drain() {
    // Polls by hand until no batch is open. The limit of 60 seconds turns a batch that never
    // closes into a failed assertion instead of a test that hangs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!app->jobs.ingest.batches.empty() && std::chrono::steady_clock::now() < until) {
      poll_ingest_channel(*app);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(app->jobs.ingest.batches.empty()) << "a batch never closed";
  }

  const ItemRecord& tile(const std::string& id) {
    // A missing tile is reported as a failure, and the empty static record lets the caller carry
    // on without dereferencing null.
    const ItemRecord* r = harness.items().find("media-tile-" + id);
    EXPECT_NE(r, nullptr) << id;
    static const ItemRecord none;
    return r ? *r : none;
  }

  // The order of these members matters. media is initialised from dir, so dir comes first.
  // Destruction runs the other way: the harness, whose lambda uses the editor and dialogs, goes
  // before them, and the scratch directory goes last.
  test::ScratchDir dir{"media-bin-pane"};
  fs::path media = dir.path() / "media";
  std::unique_ptr<Editor> app;
  FakeDialogs dialogs;
  LogoTextures* logos = nullptr;  // none: the model alone paints no logo
  testing::Harness harness{{.display = {900.0f, 700.0f}}};
};

TEST_F(MediaBinPane, EmptyBinShowsTheLogoTheHintAndImport) {
  // The logo is a texture: this one needs a GPU device for it.
  auto device = gpu::Device::create_headless();
  ASSERT_TRUE(device) << device.error().message();
  // Declared after the device, so its textures are released first. logos then points at this
  // local, so frames may be run only while the test body is active.
  LogoTextures textures(upload_on(*device));
  logos = &textures;
  // The atlas's stand-in id apart from any texture name the device gives.
  ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(~std::intptr_t{0}));
  harness.frames(2);
  EXPECT_TRUE(testing::has_text(harness.draw_data(), "Project Media"));
  EXPECT_TRUE(testing::has_text(harness.draw_data(), "No media imported"));
  EXPECT_TRUE(testing::has_text(harness.draw_data(), "Drag and drop media files here, or click Import above"));
  EXPECT_NE(harness.items().find("Import\u2026"), nullptr);
  // An empty bin must not leave a placeholder tile among the recorded items.
  for (const auto& r : harness.items().items()) EXPECT_FALSE(r.label.starts_with("media-tile-")) << r.label;
  // The logo is the one picture that is not the font atlas.
  bool logo = false;
  // Commands with no elements are skipped, because they draw nothing whatever texture they name.
  const ImDrawData* data = harness.draw_data();
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer)
      logo |= cmd.TextureId != ImGui::GetIO().Fonts->TexID && cmd.ElemCount > 0;
  EXPECT_TRUE(logo);
}

TEST_F(MediaBinPane, TilesShowBadgesNamesAndMissingColours) {
  // The durations are chosen for the badge text, and the ids for looking the tiles up. The last
  // item mixes a Windows path with a UTF-8 name to test how the file name is split off.
  add_items({item("long", "/m/A rather long interview recording from Tuesday.mp4", core::time_from_secs(3725.9)),
             item("zero", "/m/zero.wav", core::Time::ZERO, false, true),
             item("neg", "/m/neg.mp4", core::Time::create(-3, 1)),
             item("ete", "C:\\Media\\\xC3\xA9t\xC3\xA9.wav", core::time_from_secs(59.99), false, true)});
  // Loudness is set for this item alone, so its hover text gets a LUFS line, rounded to -18.8, and
  // the one for "long" does not.
  app->media.loudness["zero"] = -18.84f;
  app->media.missing_media["ete"] = "C:\\Media\\\xC3\xA9t\xC3\xA9.wav";
  harness.frames(2);
  EXPECT_TRUE(testing::has_text(harness.draw_data(), "1 media file(s) missing"));

  struct Case {
    const char* id;
    const char* badge;
  };
  // Fractions of a second are dropped and minutes do not roll over into hours: 3725.9 s is 62 * 60
  // + 5.9, shown as 62:05, and 59.99 s is 0:59. The negative duration shows as 0:00.
  for (const Case& c : {Case{"long", "62:05"}, Case{"zero", "0:00"}, Case{"neg", "0:00"}, Case{"ete", "0:59"}}) {
    const ItemRecord* badge = harness.items().find(std::string("media-badge-") + c.id);
    ASSERT_NE(badge, nullptr) << c.id;
    EXPECT_EQ(badge->hover_text, c.badge) << c.id;
    const ItemRecord& t = tile(c.id);
    EXPECT_FLOAT_EQ(t.max.x - t.min.x, 192.0f) << c.id;
    EXPECT_FLOAT_EQ(t.max.y - t.min.y, 125.0f) << c.id;
    // The badge hugs the tile's top-right corner.
    EXPECT_FLOAT_EQ(badge->max.x, t.max.x) << c.id;
    EXPECT_FLOAT_EQ(badge->min.y, t.min.y + 4) << c.id;
  }
  EXPECT_EQ(tile("zero").hover_text,
            "zero.wav\n-18.8 LUFS\nDrag onto the timeline, or double-click to insert at the playhead");
  EXPECT_EQ(tile("long").hover_text,
            "A rather long interview recording from Tuesday.mp4\nDrag onto the timeline, or "
            "double-click to insert at the playhead");
  // A missing item swaps the placement hint for the offer to locate the file.
  EXPECT_EQ(tile("ete").hover_text, "\xC3\xA9t\xC3\xA9.wav is missing \xE2\x80\x94 click to locate it");

  const auto all = glyphs(harness.draw_data());
  // The name is looked for from 108 pixels below the tile's top, which leaves the last 17 of its
  // 125 pixels. This keeps badge and preview text out of the result.
  const auto name_row = [&](const ItemRecord& t, float* right, ImU32* colour) {
    return spelled(all, {t.min.x, t.min.y + 108}, {t.max.x, t.max.y}, right, colour);
  };
  float right = 0;
  ImU32 colour = 0;
  const std::u32string cut = name_row(tile("long"), &right, &colour);
  ASSERT_FALSE(cut.empty());
  // The spaces of the name are absent because spaces draw no quad.
  EXPECT_TRUE(cut.starts_with(U"Aratherlong")) << cut.size();
  EXPECT_EQ(cut.back(), U'\u2026');
  // The ellipsis counts towards the width, so the shortened name still ends at least 5 pixels
  // before the tile's edge.
  EXPECT_LE(right, tile("long").max.x - 5);
  EXPECT_EQ(colour, IM_COL32(198, 208, 203, 255));
  // Cleared so that the colour of the previous name cannot be mistaken for this one. right is left
  // as it was, since it is not checked again.
  colour = 0;
  EXPECT_EQ(name_row(tile("ete"), &right, &colour), U"\u00e9t\u00e9.wav");
  EXPECT_EQ(colour, IM_COL32(230, 140, 120, 255));

  // Fills: the missing tile in its own colour, the others in the usual one.
  const ImDrawData* data = harness.draw_data();
  // A plain rectangle has four vertices, so asking for more than four keeps a single one of that
  // colour from satisfying the check. The zero counts show that a tile has one fill and not both.
  EXPECT_GT(vertices_of(data, tile("ete").min, tile("ete").max, IM_COL32(52, 30, 27, 255)), 4);
  EXPECT_EQ(vertices_of(data, tile("ete").min, tile("ete").max, IM_COL32(24, 25, 30, 255)), 0);
  EXPECT_GT(vertices_of(data, tile("neg").min, tile("neg").max, IM_COL32(24, 25, 30, 255)), 4);
  EXPECT_EQ(vertices_of(data, tile("neg").min, tile("neg").max, IM_COL32(52, 30, 27, 255)), 0);
}

TEST_F(MediaBinPane, RelinkTakesSiblingsFromTheChosenFolderAndRefusesAFileThatIsNotMedia) {
  // Real sound files, since relinking reopens them and the test later looks for their decoded
  // samples.
  for (const char* n : {"a.wav", "b.wav", "c.wav"}) wav(n);
  std::ofstream(media / "notes.txt") << "not media\n";
  // Stored on Windows, here, and mixed; "d" names no file at all, "e" one the chosen
  // folder does not hold.
  const std::map<std::string, std::string> stored = {{"a", "C:\\old\\a.wav"},
                                                     {"b", "/old/b.wav"},
                                                     {"c", "D:\\x/c.wav"},
                                                     {"d", "/old/.."},
                                                     {"e", "C:\\old\\elsewhere.wav"}};
  std::vector<core::MediaItem> items;
  for (const auto& [id, path] : stored) {
    // The bin and the missing list are filled separately. An id has to be in both for its tile to
    // show as missing and open the locate dialog when clicked.
    items.push_back(item(id, path, core::Time::create(1, 1), false, true));
    app->media.missing_media[id] = path;
  }
  add_items(items);
  harness.frames(2);
  EXPECT_TRUE(testing::has_text(harness.draw_data(), "5 media file(s) missing"));

  // A cancelled dialog changes nothing.
  const std::string status = app->edit.status_line;
  // The single queued answer is a cancel. The count and title checked below show that the dialog
  // was really opened.
  dialogs.picks = {std::nullopt};
  harness.click("media-tile-b");
  EXPECT_EQ(dialogs.opened, 1);
  EXPECT_EQ(dialogs.titles, std::vector<std::string>{"Locate b.wav"});
  EXPECT_EQ(app->edit.status_line, status);
  EXPECT_EQ(app->media.missing_media.size(), 5u);

  const auto depth = app->edit.history.undo_depth();
  // Only a.wav is picked. b.wav and c.wav are then found in the same folder by the last part of
  // their stored paths, whether that follows a slash or a backslash.
  dialogs.picks = {media / "a.wav"};
  harness.click("media-tile-a");
  EXPECT_EQ(app->edit.status_line, "Relinked a.wav and 2 other file(s) from the same folder");
  // Three files were relinked and each made its own undo step, so undoing once does not take back
  // the whole group.
  EXPECT_EQ(app->edit.history.undo_depth(), depth + 3);
  EXPECT_EQ(app->media.missing_media,
            (std::map<std::string, std::string>{{"d", "/old/.."}, {"e", "C:\\old\\elsewhere.wav"}}));
  // A reference into the current project, taken after the relink and used only before the next
  // change to it.
  const auto& bin = app->project().media_bin.items;
  for (const char* id : {"a", "b", "c"})
    EXPECT_EQ(bin.at(id).file_path, fs::canonical(media / (std::string(id) + ".wav")).string()) << id;
  EXPECT_EQ(bin.at("d").file_path, "/old/..");
  // The undo steps are separate but the reopening is shared: one batch, marked as a reload, with
  // three files to go.
  ASSERT_EQ(app->jobs.ingest.batches.size(), 1u);
  EXPECT_TRUE(app->jobs.ingest.batches.begin()->second.reload);
  EXPECT_EQ(app->jobs.ingest.batches.begin()->second.remaining, 3u);
  drain();
  EXPECT_EQ(app->edit.status_line, "Relinked a.wav and 2 other file(s) from the same folder");  // all reopened
  // The decoded sound is stored under the item's id, so the relinked items are usable again
  // without being added anew.
  for (const char* id : {"a", "b", "c"}) EXPECT_TRUE(app->media.pcm.contains(id)) << id;

  // Relinked items are present again: their usual fill, one missing left.
  harness.frames(2);
  // Five were missing and three were found, which leaves "d" and "e".
  EXPECT_TRUE(testing::has_text(harness.draw_data(), "2 media file(s) missing"));
  EXPECT_GT(vertices_of(harness.draw_data(), tile("a").min, tile("a").max, IM_COL32(24, 25, 30, 255)), 4);
  EXPECT_EQ(vertices_of(harness.draw_data(), tile("a").min, tile("a").max, IM_COL32(52, 30, 27, 255)), 0);

  // A path without a file name is "media"; a file that is not media fails to reopen.
  dialogs.picks = {media / "notes.txt"};
  harness.click("media-tile-d");
  EXPECT_EQ(dialogs.titles.back(), "Locate media");
  // The relink is accepted at once, without looking at the content. The failure appears after
  // drain(), when the batch has tried to open the file.
  EXPECT_EQ(app->edit.status_line, "Relinked media");
  drain();
  const std::string notes = fs::canonical(media / "notes.txt").string();
  EXPECT_TRUE(app->edit.status_line.starts_with("1 source(s) could not be reopened: " + notes +
                                                ": Could not read media metadata: "))
      << app->edit.status_line;

  // An id the bin does not hold still makes its undo step and answers the path.
  const auto before = app->edit.history.undo_depth();
  // Calls the function directly, as no tile exists for an unknown id to click.
  EXPECT_EQ(relink_media_item(app->edit, app->media, "nowhere", (media / "b.wav").string()),
            fs::canonical(media / "b.wav").string());
  EXPECT_EQ(app->edit.history.undo_depth(), before + 1);
}

TEST_F(MediaBinPane, DoubleClickPlacesAtThePlayheadAndImportOpensABinOnlyBatch) {
  core::MediaItem sound = item("s", "/m/s.wav", core::Time::create(2, 1), false, true);
  core::MediaItem bell = item("bell", "", core::Time::create(1, 1), false, true);
  // The built-in origin is what sets this item apart from "s". Its path is empty, and it is
  // expected to get a different gain below.
  bell.origin = core::MediaOrigin::builtin("bell");
  add_items({item("v", "/m/v.mp4", core::Time::create(2, 1)), sound, bell});
  // Set away from zero, so a clip placed at the start by default would be noticed.
  app->edit.playhead = core::Time::create(7, 1);
  harness.frames(2);
  const auto depth = app->edit.history.undo_depth();
  // The item has picture and sound, so one double-click puts a clip on track 0 and one on track 1
  // in a single undo step. The link id ties the two together.
  harness.double_click("media-tile-v");
  EXPECT_EQ(app->edit.status_line, "Inserted clip 'v' onto timeline");
  EXPECT_EQ(app->edit.history.undo_depth(), depth + 1);
  const auto& seq = app->project().sequences.at(app->edit.active_sequence);
  ASSERT_EQ(seq.tracks.at(0).clips.size(), 1u);
  ASSERT_EQ(seq.tracks.at(1).clips.size(), 1u);
  EXPECT_EQ(seq.tracks.at(0).clips.front().timeline_start, core::Time::create(7, 1));
  EXPECT_TRUE(seq.tracks.at(0).clips.front().link_id.has_value());

  // Sound where the first lane is taken gets a new lane: 0.35 for a file, 1.0 built in.
  struct Case {
    const char* id;
    float gain;
  };
  // The video's sound already fills 7 s to 9 s on the first audio lane, so "s" cannot go there.
  // "bell" is placed at the same time after it and needs yet another lane.
  for (const Case& c : {Case{"s", 0.35f}, Case{"bell", 1.0f}}) {
    const std::size_t lanes = core::lane_count(app->project().sequences.at(0));
    place_bin_item_on_timeline(app->edit, c.id, core::Time::create(7, 1));
    // Fetched again after placing, because the edit commits a new project state.
    const auto& now = app->project().sequences.at(0);
    ASSERT_EQ(core::lane_count(now), lanes + 1) << c.id;
    // Lanes are numbered from 0, so the count before the edit is the index of the new lane.
    EXPECT_FLOAT_EQ(now.tracks.at(core::track_in_lane(lanes, core::TrackKind::Audio)).gain, c.gain) << c.id;
  }
  const auto placed = app->edit.history.undo_depth();
  // An id that is not in the bin is ignored and leaves no undo step behind.
  place_bin_item_on_timeline(app->edit, "gone", std::nullopt);
  EXPECT_EQ(app->edit.history.undo_depth(), placed);

  wav("fresh.wav");
  dialogs.many = {media / "fresh.wav"};
  // Compared again at the end: an import from this pane fills the bin and must leave the timeline
  // alone.
  const std::size_t clips = core::all_clip_ids(app->project().sequences.at(0)).size();
  harness.click("Import\u2026");
  EXPECT_EQ(dialogs.filter_names, (std::vector<std::string>{"All supported media", "Video and audio", "Images"}));
  EXPECT_EQ(dialogs.titles.back(), "Import Media");
  // Set as soon as the button is handled. The result replaces it once drain() has closed the
  // batch.
  EXPECT_EQ(app->edit.status_line, "Importing 1 file(s)\u2026");
  drain();
  EXPECT_EQ(app->edit.status_line, "Imported 1 file(s)");
  // The new item's id is the file name without its extension.
  EXPECT_TRUE(app->project().media_bin.items.contains("fresh"));
  EXPECT_EQ(core::all_clip_ids(app->project().sequences.at(0)).size(), clips);
}

// The Import button says why nothing came in, as File > Import does, and a file name
// that is not UTF-8 reaches the hover text as text, with U+FFFD for its bad bytes.
TEST_F(MediaBinPane, ImportFailuresAndNamesThatAreNotUtf8AreShownAsText) {
  for (const platform::DialogError& error :
       {platform::DialogError{platform::DialogError::Kind::NoBackend, ""},
        platform::DialogError{platform::DialogError::Kind::Failed, "zenity exited with 5"}}) {
    // Cleared on both rounds, so the message checked must come from this click and not from the
    // error before.
    app->edit.status_line.clear();
    dialogs.fail = error;
    harness.click("Import\u2026");
    // The expected text is built with message(), so the test fixes the prefix and leaves the
    // wording to the error itself. This also covers the first case, whose detail string is empty.
    EXPECT_EQ(app->edit.status_line, "Import failed: " + error.message());
  }
  // Without this a later dialog would go on failing.
  dialogs.fail.reset();

  // 0xE9 and 0xE8 are accented letters in Latin-1 but are not valid UTF-8 where they stand here.
  add_items({item("latin1", "/m/caf\xE9 cr\xE8me.wav", core::time_from_secs(2), false, true)});
  app->media.missing_media["gone"] = "/m/\xFFgone.wav";
  add_items({item("gone", "/m/\xFFgone.wav", core::time_from_secs(2), false, true)});
  harness.frames(2);
  const std::string latin1 = tile("latin1").hover_text;
  // Checks the whole hover text, not just the name at its start, because one bad byte anywhere
  // would make it invalid.
  EXPECT_TRUE(platform::is_valid_utf8(latin1)) << latin1;
  // Each bad byte becomes one U+FFFD and the characters around it are kept. The text starts with
  // the full path here, where zero.wav in the earlier test shows its file name alone.
  EXPECT_TRUE(latin1.starts_with("/m/caf\uFFFD cr\uFFFDme.wav\n")) << latin1;
  EXPECT_EQ(tile("gone").hover_text, "/m/\uFFFDgone.wav is missing \u2014 click to locate it");
}

}  // namespace
}  // namespace quarn::ui
