// The logo texture cache, one per toolkit context, gone with the context.
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/logo/logo_texture.hpp"

namespace quarn::ui {
namespace {

constexpr std::size_t kMaxEntries = 8;

struct Cache {
  std::map<std::pair<std::uint32_t, std::uint32_t>, LogoTextureHandle> entries;
  // Dropped entries, kept until the next frame starts: this frame's draw lists may
  // still refer to them.
  std::vector<LogoTextureHandle> retired;
  ImGuiContextHook shutdown_hook;
  ImGuiContextHook new_frame_hook;
};

// Dear ImGui 1.86 has no typed per-context storage, so caches are found by context
// and dropped by the context's shutdown hook (with the textures' GL context still
// current, as the shell destroys the toolkit before the window).
std::mutex g_mutex;
std::map<ImGuiContext*, std::unique_ptr<Cache>> g_caches;

void drop_context_logos(ImGuiContext* context, ImGuiContextHook*) {
  std::unique_ptr<Cache> gone;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_caches.find(context);
    if (it == g_caches.end()) return;
    gone = std::move(it->second);
    g_caches.erase(it);
  }
}

void on_new_frame(ImGuiContext* context, ImGuiContextHook*) {
  std::vector<LogoTextureHandle> gone;
  std::lock_guard lock(g_mutex);
  auto it = g_caches.find(context);
  if (it != g_caches.end()) gone.swap(it->second->retired);
}

Cache& cache_of(ImGuiContext* context) {
  auto& slot = g_caches[context];
  if (!slot) {
    slot = std::make_unique<Cache>();
    slot->shutdown_hook.Type = ImGuiContextHookType_Shutdown;
    slot->shutdown_hook.Callback = drop_context_logos;
    ImGui::AddContextHook(context, &slot->shutdown_hook);
    slot->new_frame_hook.Type = ImGuiContextHookType_NewFramePre;
    slot->new_frame_hook.Callback = on_new_frame;
    ImGui::AddContextHook(context, &slot->new_frame_hook);
  }
  return *slot;
}

}  // namespace

LogoTextureHandle logo_cache_get(ImGuiContext* context, std::uint32_t width, std::uint32_t height) {
  std::lock_guard lock(g_mutex);
  auto it = g_caches.find(context);
  if (it == g_caches.end()) return nullptr;
  auto entry = it->second->entries.find({width, height});
  return entry == it->second->entries.end() ? nullptr : entry->second;
}

void logo_cache_put(ImGuiContext* context, std::uint32_t width, std::uint32_t height, LogoTextureHandle texture) {
  std::lock_guard lock(g_mutex);
  Cache& cache = cache_of(context);
  if (cache.entries.size() >= kMaxEntries) {
    for (auto& [size, handle] : cache.entries) cache.retired.push_back(std::move(handle));
    cache.entries.clear();
  }
  cache.entries[{width, height}] = std::move(texture);
}

std::size_t logo_cache_size(ImGuiContext* context) {
  std::lock_guard lock(g_mutex);
  auto it = g_caches.find(context);
  return it == g_caches.end() ? 0 : it->second->entries.size();
}

}  // namespace quarn::ui
