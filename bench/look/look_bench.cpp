// What the look costs in a frame: the border, the hall picture and the banner, drawn into a
// headless Dear ImGui context (no renderer), as every frame of the main view draws them.
#include "look/banner.hpp"
#include "look/border.hpp"
#include "look/fonts.hpp"
#include "look/hearth.hpp"
#include "look/theme.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdint>

namespace {

class Headless {
 public:
  Headless() : context_(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(640, 540);
    io.DeltaTime = 1.0f / 60.0f;
    qor::apply_theme();
    qor::load_fonts(1.0f);
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
  }
  ~Headless() { ImGui::DestroyContext(context_); }

 private:
  ImGuiContext* context_;
};

void draw_look(qor::Frame& frame, const qor::Hearth& hearth) {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(28, 28));
  ImGui::SetNextWindowSize(ImVec2(640 - 56, 540 - 56));
  ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
  qor::draw_window_border(ImGui::GetBackgroundDrawList(), ImVec2(0, 0), ImVec2(640, 540));
  qor::draw_hearth(hearth, frame);
  ImGui::SameLine(0, 12);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 26));
  qor::draw_title_banner(25.0f);
  ImGui::EndGroup();
  ImGui::End();
  ImGui::Render();
}

void BM_BorderHearthBanner(benchmark::State& state) {
  Headless imgui;
  qor::Frame frame;
  frame.load_texture = [](std::string_view, int, int, const unsigned char*) {
    return reinterpret_cast<qor::TextureId>(static_cast<intptr_t>(2));
  };
  const qor::Hearth hearth = qor::make_hearth(frame);
  for (auto _ : state) {
    frame.time += 1.0 / 60.0;
    draw_look(frame, hearth);
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
}
BENCHMARK(BM_BorderHearthBanner);

// Once per window: turning the four frames into RGBA and handing them to the toolkit.
void BM_MakeHearth(benchmark::State& state) {
  qor::Frame frame;
  frame.load_texture = [](std::string_view, int, int, const unsigned char* rgba) {
    benchmark::DoNotOptimize(rgba);
    return reinterpret_cast<qor::TextureId>(static_cast<intptr_t>(2));
  };
  for (auto _ : state) benchmark::DoNotOptimize(qor::make_hearth(frame));
}
BENCHMARK(BM_MakeHearth);

// Once per window (and again when the content scale changes): rasterising the nine baked fonts
// into the atlas. The counters are what the atlas keeps: its pixels at one byte each, the fonts'
// lookup tables, and the font file bytes it holds copies of (none: it reads the embedded ones).
void BM_LoadFonts(benchmark::State& state) {
  ImGuiContext* context = ImGui::CreateContext();
  const float scale = static_cast<float>(state.range(0));
  for (auto _ : state) qor::load_fonts(scale);
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  double tables = 0, copies = 0;
  for (const ImFont* f : atlas.Fonts) {
    tables += static_cast<double>(f->IndexLookup.size_in_bytes() + f->IndexAdvanceX.size_in_bytes());
  }
  for (const ImFontConfig& c : atlas.ConfigData) copies += c.FontDataOwnedByAtlas ? c.FontDataSize : 0;
  state.counters["atlas_KiB"] = static_cast<double>(atlas.TexWidth) * atlas.TexHeight / 1024.0;
  state.counters["tables_KiB"] = tables / 1024.0;
  state.counters["font_copies_KiB"] = copies / 1024.0;
  ImGui::DestroyContext(context);
}
BENCHMARK(BM_LoadFonts)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
