/*
 * Checks the animated hearth from its clock arithmetic to the quads it leaves in a draw list. A
 * fake Frame records each texture upload and hands out predictable ids, so a test can tell which
 * picture was drawn. make_hearth has to run first, because it uploads the pictures and takes
 * frame.time as the start; a test then moves frame.time and calls draw_hearth inside a headless
 * frame.
 */
#include "headless.hpp"
#include "look/colors.hpp"
#include "look/hearth.hpp"
#include "look/pictures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qor {
namespace {

// Length of one animation step in seconds, about 0.1648.
constexpr double STEP = 15.0 / 91.0;

TEST(Hearth, FrameForElapsedTime) {
  const double start = 1000.25;
  struct Case {
    double elapsed;
    int frame;
  };
  // The expected pictures follow an eight-step cycle: 0, 2, 1, 3, 2, 0, 3, 1. Eleven steps, for
  // example, leave 11 - 8 = 3, the fourth entry, which is picture 3. The added nanosecond keeps
  // the one-step case past its boundary after rounding against the large start time.
  const Case cases[] = {
      {0.0, 0},        {0.5 * STEP, 0},  {1.0 * STEP + 1e-9, 2},
      {2.5 * STEP, 1}, {3.0 * STEP, 3},  // three steps: the fourth entry
      {3.5 * STEP, 3}, {4.5 * STEP, 2},  {5.5 * STEP, 0},
      {6.5 * STEP, 3}, {7.5 * STEP, 1},  {8.0 * STEP, 0},  // a full cycle starts again
      {8.5 * STEP, 0}, {11.0 * STEP, 3}, {-0.001, 0},      // the clock was set back
      {-1000.0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hearth_frame_at(start + c.elapsed, start), c.frame) << "elapsed " << c.elapsed;
  }
  // NaN has no integer value to convert to, so it must be caught before a step number is made from
  // it.
  EXPECT_EQ(hearth_frame_at(std::numeric_limits<double>::quiet_NaN(), start), 0);
  // 1e12 seconds are about 6e12 steps, more than a 32-bit int can count.
  const int far = hearth_frame_at(1e12, 0.0);  // a week-long session and more: still a frame
  EXPECT_TRUE(far >= 0 && far <= 3);
}

struct Upload {
  std::string name;
  int width;
  int height;
  std::vector<unsigned char> rgba;
};

// The callback holds a reference to uploads, so that vector must outlive the returned Frame. The
// id is taken after the push: the first upload gets 101, the fourth 104. None of them equals the
// id 1 that HeadlessImGui gives the font atlas.
Frame fake_frame(std::vector<Upload>& uploads) {
  Frame frame;
  frame.load_texture = [&uploads](std::string_view name, int w, int h, const unsigned char* rgba) {
    uploads.push_back({std::string(name), w, h, std::vector<unsigned char>(rgba, rgba + w * h * 4)});
    return reinterpret_cast<TextureId>(static_cast<intptr_t>(100 + uploads.size()));
  };
  return frame;
}

TEST(Hearth, MakeUploadsFourOpaqueFramesInPaletteColours) {
  std::vector<Upload> uploads;
  Frame frame = fake_frame(uploads);
  frame.time = 42.5;
  const Hearth hearth = make_hearth(frame);

  ASSERT_EQ(uploads.size(), 4u);
  EXPECT_EQ(hearth.start_time, 42.5);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const Upload& up = uploads[static_cast<std::size_t>(k)];
    EXPECT_EQ(up.name, "hall" + std::to_string(k));
    EXPECT_EQ(up.width, 88);
    EXPECT_EQ(up.height, 88);
    EXPECT_EQ(hearth.frames[static_cast<std::size_t>(k)], reinterpret_cast<TextureId>(static_cast<intptr_t>(101 + k)));
    ASSERT_EQ(up.rgba.size(), 88u * 88u * 4u);
    for (std::size_t i = 0; i < 88u * 88u; ++i) {
      // Each picture byte is a palette index; the upload must hold that colour as four RGBA bytes.
      const Rgb c = EGA_PALETTE[HEARTH_PICTURES[static_cast<std::size_t>(k)][i]];
      const unsigned char* px = &up.rgba[i * 4];
      ASSERT_TRUE(px[0] == c.r && px[1] == c.g && px[2] == c.b && px[3] == 255) << "pixel " << i;
    }
  }
}

TEST(Hearth, DrawAllocatesTheBoxPaintsItsFrameAndTheCurrentPicture) {
  test::HeadlessImGui imgui;
  std::vector<Upload> uploads;
  Frame frame = fake_frame(uploads);
  frame.time = 10.0;
  const Hearth hearth = make_hearth(frame);
  frame.time = 10.0 + 3.0 * STEP;  // three steps: frame 3

  imgui.begin_frame();
  ImGui::SetCursorPos(ImVec2(44, 44));
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Remembered so that only the vertices added by draw_hearth are read back.
  const int first_vertex = list->VtxBuffer.Size;
  draw_hearth(hearth, frame);
  const ImVec2 item_min = ImGui::GetItemRectMin();
  const ImVec2 item_size = ImGui::GetItemRectSize();
  const ImVec2 cursor_after = ImGui::GetCursorScreenPos();
  const std::vector<test::DrawnRect> rects = test::rects_from(*list, first_vertex);
  // The picture is the fourth quad, drawn by the one command that uses a texture of its own.
  ImTextureID used = nullptr;
  for (const ImDrawCmd& cmd : list->CmdBuffer) {
    // Commands without elements draw nothing, and those with the atlas texture are plain fills, so
    // what remains is the picture.
    if (cmd.ElemCount > 0 && cmd.TextureId != ImGui::GetIO().Fonts->TexID) used = cmd.TextureId;
  }
  imgui.end_frame();

  EXPECT_FLOAT_EQ(item_min.x, 44);
  EXPECT_FLOAT_EQ(item_min.y, 44);
  EXPECT_FLOAT_EQ(item_size.x, 156);
  EXPECT_FLOAT_EQ(item_size.y, 186);
  EXPECT_FLOAT_EQ(cursor_after.y, 44 + 186 + 6);  // the box, then the item spacing

  ASSERT_GE(rects.size(), 4u);
  const auto expect_rect = [](const test::DrawnRect& r, ImVec2 min, ImVec2 max, ImU32 color) {
    EXPECT_FLOAT_EQ(r.min.x, min.x);
    EXPECT_FLOAT_EQ(r.min.y, min.y);
    EXPECT_FLOAT_EQ(r.max.x, max.x);
    EXPECT_FLOAT_EQ(r.max.y, max.y);
    EXPECT_EQ(r.color, color);
  };
  // Each layer lies one point inside the one before: the box spans 44 to 44 + 156 = 200 across and
  // 44 + 186 = 230 down, the next 45 to 199 and 45 to 229.
  expect_rect(rects[0], {44, 44}, {200, 230}, IM_COL32(185, 162, 74, 255));
  expect_rect(rects[1], {45, 45}, {199, 229}, IM_COL32(243, 227, 143, 255));
  expect_rect(rects[2], {46, 46}, {198, 228}, IM_COL32(0, 0, 0, 255));
  // 150 x 180 centred on the box (122, 137), untinted.
  expect_rect(rects[3], {47, 47}, {197, 227}, IM_COL32(255, 255, 255, 255));
  // Three filled rectangles of four vertices come first, hence 12. Corners 0 and 2 carry the UV
  // extremes, so the whole texture is shown, unflipped.
  const ImDrawVert* image = &list->VtxBuffer[first_vertex + 12];
  EXPECT_EQ(image[0].uv.x, 0.0f);
  EXPECT_EQ(image[0].uv.y, 0.0f);
  EXPECT_EQ(image[2].uv.x, 1.0f);
  EXPECT_EQ(image[2].uv.y, 1.0f);
  EXPECT_EQ(used, hearth.frames[3]);

  ASSERT_TRUE(frame.repaint_after().has_value());
  // 15/91 s is 164,835,164.8 ns, expected here rounded up to a whole nanosecond.
  EXPECT_EQ(frame.repaint_after()->count(), 164'835'165);
}

TEST(Hearth, ShowsFrameZeroWhenTheClockIsEarlierThanTheStart) {
  test::HeadlessImGui imgui;
  std::vector<Upload> uploads;
  Frame frame = fake_frame(uploads);
  frame.time = 500.0;
  const Hearth hearth = make_hearth(frame);
  // Elapsed time is now 3 - 500 = -497 s.
  frame.time = 3.0;

  imgui.begin_frame();
  ImDrawList* list = ImGui::GetWindowDrawList();
  draw_hearth(hearth, frame);
  ImTextureID used = nullptr;
  for (const ImDrawCmd& cmd : list->CmdBuffer) {
    if (cmd.ElemCount > 0 && cmd.TextureId != ImGui::GetIO().Fonts->TexID) used = cmd.TextureId;
  }
  imgui.end_frame();
  EXPECT_EQ(used, hearth.frames[0]);
}

}  // namespace
}  // namespace qor
