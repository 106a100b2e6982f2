// SPDX-License-Identifier: MIT
#include "chart_window.h"

#include <cstdio>

#ifdef SKYCHART_HAVE_GLFW

// Runs the chart as an interactive GLFW window. The callbacks edit a WindowState found through the
// window's user pointer and set its dirty flag; the loop in run_chart_window rebuilds and redraws
// the whole scene when the flag is set, or on every pass when frames are timed or counted. GLFW
// runs the callbacks inside its event calls on this same thread, so the state needs no lock.
// Without GLFW only a stub that reports failure is built. The macro has to be defined before the
// GL headers, or glext.h declares no function prototypes.
#define GL_GLEXT_PROTOTYPES 1
#include <GLFW/glfw3.h>
// After GLFW's header, which brings in GL/gl.h.
#include <GL/glext.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "chart_draw.h"
#include "offscreen_gl.h"
#include "png_output.h"
#include "window_view.h"

namespace skychart {

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// What the callbacks change: the options of the chart shown, and a drag
// under way.
struct WindowState {
  ChartOptions options;
  ChartOptions starting;
  int names_when_on;  // how many names N turns on
  // Starts true, so the first pass of the loop draws without waiting for an event.
  bool dirty = true;
  bool dragging = false;
  ChartPoint cursor{};  // where the last pointer event put the pointer
  // View and pointer position at the start of the drag. Each move is worked out from this pair,
  // not from the previous move, so rounding does not build up over a long drag.
  ChartView drag_start{};
  ChartPoint drag_from{};
};

WindowState& state_of(GLFWwindow* window) {
  return *static_cast<WindowState*>(glfwGetWindowUserPointer(window));
}

void on_mouse_button(GLFWwindow* window, int button, int action, int /*mods*/) {
  WindowState& s = state_of(window);
  if (button != GLFW_MOUSE_BUTTON_LEFT) return;
  if (action == GLFW_PRESS) {
    // From the events, not from asking the server where the pointer is
    // now: by the time this press is handled it may have moved on.
    s.dragging = true;
    s.drag_start = s.options.view;
    s.drag_from = s.cursor;
  } else if (action == GLFW_RELEASE) {
    s.dragging = false;
  }
}

void on_cursor(GLFWwindow* window, double x, double y) {
  WindowState& s = state_of(window);
  // Recorded even when no drag is under way, because a press or a scroll takes its anchor from
  // here.
  s.cursor = {x, y};
  if (!s.dragging) return;
  s.options.view = dragged_view(s.drag_start, s.drag_from, {x, y});
  s.dirty = true;
}

void on_scroll(GLFWwindow* window, double /*x_offset*/, double y_offset) {
  WindowState& s = state_of(window);
  if (y_offset == 0.0) return;
  s.options.view.fov_degrees = zoomed_fov_degrees(s.options.view.fov_degrees, y_offset);
  // A drag under way goes on from the zoomed view.
  if (s.dragging) {
    // Without a new anchor, the next pointer move would start again from the view as it was before
    // the zoom.
    s.drag_start = s.options.view;
    s.drag_from = s.cursor;
  }
  s.dirty = true;
}

void on_key(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
  // Key repeats are ignored too, so holding a key down does not flip its option back and forth.
  if (action != GLFW_PRESS) return;
  WindowState& s = state_of(window);
  ChartOptions& o = s.options;
  switch (key) {
    case GLFW_KEY_G:
      o.sky_grid = !o.sky_grid;
      break;
    case GLFW_KEY_S:
      o.grid_overlay = !o.grid_overlay;
      break;
    case GLFW_KEY_F:
      o.figures = !o.figures;
      break;
    case GLFW_KEY_N:
      // Started with 12 names, N switches between 0 and 12; started with none, between 0 and 30.
      o.star_names = o.star_names > 0 ? 0 : s.names_when_on;
      break;
    case GLFW_KEY_L:
      o.legend = !o.legend;
      break;
    case GLFW_KEY_R:
      o = s.starting;
      break;
    case GLFW_KEY_Q:
    case GLFW_KEY_ESCAPE:
      glfwSetWindowShouldClose(window, GLFW_TRUE);
      // Returns without setting dirty: closing needs no further frame.
      return;
    default:
      return;
  }
  s.dirty = true;
}

// Reads the back buffer of the window's own framebuffer, so it must run after the multisampled
// image is resolved there and before the swap, which leaves the back buffer undefined.
bool write_screenshot(const std::string& path, int width, int height) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  const std::vector<uint8_t> pixels = tesmor_gl::read_framebuffer_rgba(width, height);
  std::string error;
  if (!write_png_replacing(path, width, height, pixels.data(), error)) {
    std::fprintf(stderr, "skychart: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Frame times gathered over a second (or the whole run), reported as means.
struct FrameTimes {
  // Sums, not means: report() divides them by the frame count, and returns early at zero frames to
  // avoid dividing by it.
  int frames = 0;
  double place_ms = 0.0, draw_ms = 0.0, frame_ms = 0.0;
  void add(double place, double draw, double frame) {
    ++frames;
    place_ms += place;
    draw_ms += draw;
    frame_ms += frame;
  }
  void report(const char* what, const ChartScene& scene) const {
    if (frames == 0) return;
    std::printf(
        "%s: %d frames, cull+place %.3f ms, draw %.3f ms, whole frame %.3f ms "
        "(%zu stars, %zu quads of line work)\n",
        what, frames, place_ms / frames, draw_ms / frames, frame_ms / frames, scene.stars.size(),
        scene.under.quads.size() + scene.over.quads.size());
    std::fflush(stdout);
  }
};

}  // namespace

// Returns 0 after a normal close and 1 on failure. The loop reads its run settings from `options`,
// which stays as given, while the chart drawn comes from state.options, which the callbacks
// change.
int run_chart_window(const ChartOptions& options, const ChartData& data, const SectorIndex& index) {
  const int width = options.view.width_px, height = options.view.height_px;
  if (!glfwInit()) {
    std::fprintf(stderr,
                 "skychart: cannot open a window: GLFW found no display (is DISPLAY set?)\n");
    return 1;
  }
  // Width and height are read once and serve the target, the projection and the screenshot for the
  // whole run, so the window must keep its size.
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_SAMPLES, 0);  // multisampled into a framebuffer of our own instead
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
  WindowState state{options, options, options.star_names > 0 ? options.star_names : 30};
  GLFWwindow* window =
      glfwCreateWindow(width, height, window_title(options.view).c_str(), nullptr, nullptr);
  if (!window) {
    std::fprintf(stderr, "skychart: cannot open a %dx%d OpenGL window\n", width, height);
    glfwTerminate();
    return 1;
  }
  glfwMakeContextCurrent(window);
  // Swaps do not wait for the display's refresh, which would otherwise be counted in the
  // whole-frame times.
  glfwSwapInterval(0);
  // Set before the callbacks are installed, since they dereference it unchecked. `state` is a
  // local that outlives the window.
  glfwSetWindowUserPointer(window, &state);
  glfwSetMouseButtonCallback(window, on_mouse_button);
  glfwSetCursorPosCallback(window, on_cursor);
  glfwSetScrollCallback(window, on_scroll);
  glfwSetKeyCallback(window, on_key);

  int status = 0;
  {
    int fb_width = 0, fb_height = 0;
    glfwGetFramebufferSize(window, &fb_width, &fb_height);
    std::string error;
    std::unique_ptr<tesmor_gl::MultisampleTarget> target;
    // The two sizes can differ on a scaled display: at a factor of 2, a 1200x800 window has a
    // 2400x1600 framebuffer, and the run ends with an error.
    if (fb_width != width || fb_height != height) {
      error = "the window's framebuffer is " + std::to_string(fb_width) + "x" +
              std::to_string(fb_height) + ", not " + std::to_string(width) + "x" +
              std::to_string(height);
    } else if (options.samples > 1) {
      target = tesmor_gl::MultisampleTarget::create(width, height, options.samples, error);
    }
    if (!error.empty()) {
      std::fprintf(stderr, "skychart: %s\n", error.c_str());
      status = 1;
    } else {
      const ChartTextures textures = make_chart_textures();
      ChartScene scene;
      FrameTimes second, whole;
      auto second_start = Clock::now();
      int frames = 0;
      const bool continuous = options.frame_times || options.frames > 0;
      while (!glfwWindowShouldClose(window)) {
        // With nothing to redraw, sleep until an event arrives, then test the close flag and dirty
        // again.
        if (!state.dirty && !continuous) {
          glfwWaitEvents();
          continue;
        }
        const bool changed = state.dirty;
        state.dirty = false;
        const auto start = Clock::now();
        build_chart_scene(state.options, data, index, scene);
        const auto placed = Clock::now();
        if (target) target->bind();
        tesmor_gl::set_pixel_projection(width, height);
        draw_chart_scene(scene, textures);
        if (target) target->resolve_into(0);
        // GL calls may return before the work is done; waiting here makes the draw time cover the
        // rendering itself.
        if (options.frame_times) glFinish();
        const auto drawn = Clock::now();
        ++frames;
        if (frames == 1 && !options.screenshot_path.empty() &&
            !write_screenshot(options.screenshot_path, width, height)) {
          status = 1;
          break;
        }
        glfwSwapBuffers(window);
        const auto end = Clock::now();
        if (changed) {
          glfwSetWindowTitle(window, window_title(state.options.view).c_str());
          if (options.print_view) {
            std::printf("%s\n", view_report(state.options).c_str());
            std::fflush(stdout);
          }
        }
        if (frames == 1) {
          std::printf("first frame drawn\n");
          std::fflush(stdout);
        }
        if (options.frame_times) {
          const double place_ms = milliseconds_between(start, placed);
          const double draw_ms = milliseconds_between(placed, drawn);
          const double frame_ms = milliseconds_between(start, end);
          second.add(place_ms, draw_ms, frame_ms);
          whole.add(place_ms, draw_ms, frame_ms);
          // Checked only as a frame ends, so a period can run over: with frames ending at 990 and
          // 1010 ms, the report comes at 1010 and the next period starts there.
          if (milliseconds_between(second_start, end) >= 1000.0) {
            second.report("last second", scene);
            second = {};
            second_start = end;
          }
        }
        // Tested after the swap, so the last frame counted has also been shown.
        if (options.frames > 0 && frames >= options.frames) break;
        glfwPollEvents();
      }
      if (options.frame_times) whole.report("whole run", scene);
    }
    target.reset();  // while its context is current
  }
  glfwDestroyWindow(window);
  glfwTerminate();
  return status;
}

}  // namespace skychart

#else  // no GLFW

namespace skychart {

int run_chart_window(const ChartOptions&, const ChartData&, const SectorIndex&) {
  std::fprintf(stderr, "skychart: built without GLFW (libglfw3-dev), so without --window\n");
  return 1;
}

}  // namespace skychart

#endif
