// The art tiles' textures: rasterised once each and kept for the run.
#include <cstdint>
#include <map>
#include <memory>

#include <GL/gl.h>
#include <GL/glext.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/assets/art_catalogue.hpp"
#include "quarn/ui/panes/library/library_pane.hpp"

namespace quarn::ui {
namespace {

constexpr std::uint32_t kTilePixels = 96;

ArtTileTextures::Handle gl_upload(const assets::OverlayBitmap& bitmap, const std::string& label) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Straight alpha, as the toolkit's renderer blends it.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(bitmap.width), static_cast<GLsizei>(bitmap.height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, bitmap.pixels.data());
  glObjectLabel(GL_TEXTURE, name, static_cast<GLsizei>(label.size()), label.c_str());
  return reinterpret_cast<ArtTileTextures::Handle>(static_cast<std::uintptr_t>(name));
}

struct ContextTiles {
  std::unique_ptr<ArtTileTextures> tiles;
  ImGuiContextHook shutdown_hook;
};

// Dear ImGui 1.86 has no typed per-context storage: tables are found by context and
// dropped by its shutdown hook. UI thread only.
std::map<ImGuiContext*, std::unique_ptr<ContextTiles>>& by_context() {
  static std::map<ImGuiContext*, std::unique_ptr<ContextTiles>> tables;
  return tables;
}

void drop_context_tiles(ImGuiContext* context, ImGuiContextHook*) {
  auto& tables = by_context();
  if (auto it = tables.find(context); it != tables.end()) tables.erase(it);
}

}  // namespace

ArtTileTextures& art_tile_textures() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  auto& slot = by_context()[context];
  if (!slot) {
    slot = std::make_unique<ContextTiles>();
    slot->tiles = std::make_unique<ArtTileTextures>();
    slot->shutdown_hook.Type = ImGuiContextHookType_Shutdown;
    slot->shutdown_hook.Callback = drop_context_tiles;
    ImGui::AddContextHook(context, &slot->shutdown_hook);
  }
  return *slot->tiles;
}

ArtTileTextures::ArtTileTextures() : upload_(gl_upload), owns_gl_(true) {}

ArtTileTextures::ArtTileTextures(Upload upload) : upload_(std::move(upload)) {}

ArtTileTextures::~ArtTileTextures() {
  if (!owns_gl_) return;
  for (const auto& [id, tile] : tiles_) {
    const auto name = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(tile.texture));
    if (name != 0) glDeleteTextures(1, &name);
  }
}

const ArtTileTextures::Tile* ArtTileTextures::get(std::string_view art_id) {
  if (const auto found = tiles_.find(art_id); found != tiles_.end()) return &found->second;
  auto bitmap = assets::rasterize_packaged_art(art_id, kTilePixels);
  ++rasterised_;
  if (!bitmap || bitmap->width == 0 || bitmap->height == 0) return nullptr;
  Tile tile{upload_(*bitmap, fmt::format("art_{}", art_id)), static_cast<float>(bitmap->width),
            static_cast<float>(bitmap->height)};
  return &tiles_.emplace(std::string(art_id), tile).first->second;
}

}  // namespace quarn::ui
