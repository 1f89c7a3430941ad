#include "quarn/ui/shell/frame_drawer.hpp"

#include <algorithm>
#include <iterator>

#include <GL/gl.h>
#include <fmt/format.h>
#include <imgui_impl_opengl3.h>

#include "quarn/ui/shell/damage_boxes.hpp"

namespace quarn::ui {

namespace {

bool same_size(const platform::PixelSize& a, const platform::PixelSize& b) {
  return a.width == b.width && a.height == b.height;
}

// Whether the default framebuffer is `size`: its top right pixel takes a colour
// cleared into it, and the pixels just past it, right and above, are not there to
// take it (a read outside the buffer leaves what it reads into untouched). Only
// after a swap or a new size: the read waits for the GL to finish.
bool back_buffer_is(const platform::PixelSize& size) {
  if (size.width <= 0 || size.height <= 0) return false;
  const auto probe = [](int x, int y) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, 1, 1);
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    unsigned char px[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return px[0] == 255 && px[1] == 0 && px[2] == 255;
  };
  const int w = size.width, h = size.height;
  return probe(w - 1, h - 1) && !probe(w, h - 1) && !probe(w - 1, h);
}

}  // namespace

std::string drawn_boxes_text(std::span<const PixelBox> boxes) {
  if (boxes.empty()) return "0x0 at (0, 0)";
  std::string text;
  for (const PixelBox& b : boxes)
    fmt::format_to(std::back_inserter(text), "{}{}x{} at ({}, {})", text.empty() ? "" : " and ", b.width, b.height, b.x,
                   b.y);
  return text;
}

DrawnFrame FrameDrawer::draw(const platform::Window& window, ImDrawData& data) {
  const platform::PixelSize pixels = window.drawable_size();
  const PixelBox whole{0, 0, pixels.width, pixels.height};
  const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  const RegionContext context{ImVec4(clear.x, clear.y, clear.z, 1.0f), ImGui::GetIO().Fonts->TexID};
  const bool kept = window.keeps_back_buffer();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The kept buffer takes a new window size at a swap or whenever the driver looks
  // again, so its size is found out, not assumed; the frame is swapped until it is
  // the window's.
  if (kept && !same_size(pixels, buffer_)) {
    buffer_ = back_buffer_is(pixels) ? pixels : platform::PixelSize{};
    whole_next_ = true;
  }
  swap_ = !kept || !same_size(pixels, buffer_);
  // Read before the region cache edits the draw data: what changed is what the
  // frame's own commands draw. Read for every frame drawn whole too, which the next
  // one is compared with.
  std::vector<PixelBox> boxes = kept ? damage_.next(data, context) : std::vector<PixelBox>{whole};
  bool draw_whole = swap_ || whole_next_ || !(framebuffer_box(data) == whole);
  glViewport(0, 0, pixels.width, pixels.height);
  // A copy taken from a buffer of the old size would hold pixels it never had.
  RegionCacheFrame regions;
  if (kept && swap_)
    regions_.pass();
  else
    regions = regions_.prepare(data, context.clear);
  // A region's copy is taken in every pass, each time from what the passes so far
  // drew: in one box it is taken once, after all of its region is drawn.
  if (!regions.copied_box.empty()) boxes = {box_union(boxes_bounds(boxes), regions.copied_box)};
  for (PixelBox& b : boxes) b = box_intersection(b, whole);
  std::erase_if(boxes, [](const PixelBox& b) { return b.empty(); });
  draw_whole = draw_whole || std::ranges::find(boxes, whole) != boxes.end();
  clips_.clear();
  if (!draw_whole && boxes.size() > 1)
    for (int n = 0; n < data.CmdListsCount; ++n)
      for (const ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) clips_.push_back(cmd.ClipRect);
  if (!draw_whole && !boxes.empty() && !clip_draw_data(data, boxes.front())) draw_whole = true;
  whole_next_ = false;
  DrawnFrame frame{
      .drawn = draw_whole ? std::vector<PixelBox>{whole} : std::move(boxes), .whole = draw_whole, .swapped = swap_};
  for (std::size_t i = 0; i < frame.drawn.size(); ++i) {
    const PixelBox& b = frame.drawn[i];
    if (i > 0) {
      // Each pass cuts the frame's own scissors, not the ones the last pass left.
      std::size_t k = 0;
      for (int n = 0; n < data.CmdListsCount; ++n)
        for (ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) cmd.ClipRect = clips_[k++];
      (void)clip_draw_data(data, b);
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(b.x, b.y, b.width, b.height);
    glClearColor(context.clear.x, context.clear.y, context.clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
  }
  drawn_ = frame.drawn;
  return frame;
}

void FrameDrawer::present(const platform::Window& window) {
  if (swap_) {
    window.swap();
    // The next frame may draw into a new buffer, whose pixels are unknown.
    whole_next_ = true;
    show_whole_ = false;
    return;
  }
  const platform::PixelSize pixels = window.drawable_size();
  if (show_whole_) drawn_ = {PixelBox{0, 0, pixels.width, pixels.height}};
  show_whole_ = false;
  shown_.clear();
  for (const PixelBox& b : drawn_) shown_.push_back({b.x, b.y, b.width, b.height});
  if (!window.present(shown_)) buffer_ = {};  // a swap sizes it anew
}

}  // namespace quarn::ui
