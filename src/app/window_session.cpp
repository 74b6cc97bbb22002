/*
 * Sets up and runs a GLFW window for the program. open creates, in order, the window with an
 * OpenGL 3.2 core context, the font atlas (built on a second thread meanwhile), and ImGui with its
 * GLFW and OpenGL back ends. Each frame calls begin_frame, then render, then swap. begin_frame
 * rebuilds the fonts when the content scale changes and turns ImGui's display size and pointer
 * into points. The destructor takes ImGui down before the atlas, the window and GLFW.
 */
#include "app/window_session.hpp"

#include "app/icon.hpp"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <algorithm>
#include <cmath>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <thread>

namespace folio::app {

namespace {

    constexpr float WIDTH = 1180, HEIGHT = 780;
    constexpr float MIN_WIDTH = 820, MIN_HEIGHT = 540;

    // Points to the window's screen coordinates: on X11 the window is measured in pixels, on Wayland in points.
    float screen_units_per_point(GLFWwindow* window, float pixels_per_point)
    {
        int ww = 0, wh = 0, fw = 0, fh = 0;
        glfwGetWindowSize(window, &ww, &wh);
        glfwGetFramebufferSize(window, &fw, &fh);
        // A zero size, as for a minimized window, falls back to 1. At 2 pixels per point, an X11
        // window with matching sizes gives 2; a Wayland framebuffer twice the window gives 1.
        float pixels_per_unit = ww > 0 && fw > 0 ? float(fw) / float(ww) : 1.f;
        return pixels_per_point / pixels_per_unit;
    }

} // namespace

std::unique_ptr<WindowSession> WindowSession::open(Options options, std::string& error)
{
    // GLFW errors are discarded. Failures show up in the return values checked below and are
    // reported through `error`.
    glfwSetErrorCallback([](int, const char*) {});
    if (!glfwInit()) {
        error = "The window cannot be opened: no display was found.";
        return nullptr;
    }
    // A 3.2 core, forward-compatible context matches the "#version 150" shaders the OpenGL back
    // end is given below.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
    // On X11 the size asked for is in pixels: let GLFW scale it by the monitor's content scale.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, options.pixels_per_point ? GLFW_FALSE : GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "folioscope");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "folioscope");

    // The fonts are drawn into their atlas while the window and its OpenGL context are made, at the primary
    // monitor's scale; a window that ends up on another scale draws them again.
    float guessed = options.pixels_per_point.value_or(1.f);
    if (!options.pixels_per_point) {
        if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
            float xscale = 1, yscale = 1;
            glfwGetMonitorContentScale(monitor, &xscale, &yscale);
            // The content scale is clamped to 0.5..8 wherever it is read, so an odd reported scale
            // still yields usable font sizes.
            guessed = std::clamp(xscale, 0.5f, 8.f);
        }
    }
    auto atlas = std::make_unique<ImFontAtlas>();
    std::unique_ptr<theme::Theme> theme;
    // The thread writes theme and atlas by reference. Nothing else touches them until
    // fonts.join(), so there is no concurrent access.
    std::thread fonts([&] {
        theme = std::make_unique<theme::Theme>(theme::find_interface_faces());
        theme->fonts().build(*atlas, guessed);
    });
    // Join makes every early return wait for the font thread. A joinable std::thread destroyed
    // unjoined calls std::terminate, and the lambda refers to this function's locals.
    struct Join {
        std::thread& thread;
        ~Join()
        {
            if (thread.joinable())
                thread.join();
        }
    } join { fonts };

    float fixed = options.pixels_per_point.value_or(1.f);
    // With a fixed scale the size is multiplied here and GLFW scaling is off, so a scale of 2 asks
    // for 2360 x 1560.
    GLFWwindow* window = glfwCreateWindow(int(WIDTH * fixed), int(HEIGHT * fixed), "Folioscope", nullptr, nullptr);
    if (!window) {
        // No session exists yet whose destructor would terminate GLFW.
        glfwTerminate();
        error = "The window cannot be opened: OpenGL 3.2 is not available.";
        return nullptr;
    }
    std::unique_ptr<WindowSession> session(new WindowSession());
    session->m_window = window;
    session->m_fixed_ppp = options.pixels_per_point;
    session->m_ignore_pointer = options.ignore_pointer;
    // The user pointer is how the capture-less callbacks below find this session.
    glfwSetWindowUserPointer(window, session.get());
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    const auto& pixels = app_icon_pixels();
    GLFWimage icon { ICON_SIZE, ICON_SIZE, const_cast<unsigned char*>(pixels.data()) };
    glfwSetWindowIcon(window, 1, &icon);

    float xscale = 1, yscale = 1;
    glfwGetWindowContentScale(window, &xscale, &yscale);
    session->m_pixels_per_point = options.pixels_per_point.value_or(std::clamp(xscale, 0.5f, 8.f));
    float units = screen_units_per_point(window, session->m_pixels_per_point);
    // The limits are in screen units: 820 x 540 points become 1640 x 1080 on X11 at scale 2, and
    // stay 820 x 540 on Wayland.
    glfwSetWindowSizeLimits(window, int(std::lround(MIN_WIDTH * units)), int(std::lround(MIN_HEIGHT * units)),
        GLFW_DONT_CARE, GLFW_DONT_CARE);

    glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
        auto* self = static_cast<WindowSession*>(glfwGetWindowUserPointer(w));
        // Drops arriving before on_drop has set a handler are ignored.
        if (!self || !self->m_drop)
            return;
        std::vector<std::string> dropped;
        for (int i = 0; i < count; ++i) {
            // Null and empty paths are skipped, so the handler may receive an empty vector.
            if (paths[i] && *paths[i])
                dropped.emplace_back(paths[i]);
        }
        self->m_drop(std::move(dropped));
    });

    // The font thread must finish before the atlas is handed to ImGui's context.
    fonts.join();
    session->m_atlas = std::move(atlas);
    session->m_theme = std::move(theme);
    IMGUI_CHECKVERSION();
    ImGui::CreateContext(session->m_atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    // No imgui.ini or log file is written.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // The focus callback is chained by the back end, which is installed after ours.
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
        auto* self = static_cast<WindowSession*>(glfwGetWindowUserPointer(w));
        if (focused && self && self->m_focus)
            self->m_focus();
    });
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 150");
    // Set only after both back ends are initialized, so the destructor shuts down only what was
    // started.
    session->m_imgui_ready = true;

    theme::install(*session->m_theme);
    // The atlas was built at the guessed primary-monitor scale. If the window's scale differs by
    // more than 0.01, it is built again; otherwise only its texture is uploaded.
    if (std::fabs(session->m_theme->fonts().pixels_per_point() - session->m_pixels_per_point) > 0.01f)
        session->rebuild_fonts();
    else
        session->use_fonts();
    return session;
}

WindowSession::~WindowSession()
{
    if (m_imgui_ready) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
    }
    // Released after DestroyContext, which still refers to it, and before the window and GLFW go
    // away.
    m_atlas.reset();
    if (m_window)
        glfwDestroyWindow(m_window);
    glfwTerminate();
}

void WindowSession::on_drop(std::function<void(std::vector<std::string>)> handler)
{
    m_drop = std::move(handler);
}

void WindowSession::on_focus(std::function<void()> handler)
{
    m_focus = std::move(handler);
}

void WindowSession::rebuild_fonts()
{
    m_theme->fonts().build(*ImGui::GetIO().Fonts, m_pixels_per_point);
    use_fonts();
}

void WindowSession::use_fonts()
{
    ImGuiIO& io = ImGui::GetIO();
    // Fonts are made at pixel size while ImGui works in points, so at 2 pixels per point a
    // 32-pixel font draws 16 points tall.
    io.FontGlobalScale = 1.f / m_pixels_per_point;
    io.FontDefault = m_theme->fonts().font(theme::Family::Regular, theme::SIZE_BODY);
    // The GPU texture is recreated so that the rebuilt atlas reaches the screen.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}

bool WindowSession::begin_frame()
{
    bool rebuilt = false;
    // With a fixed scale the window's content scale is never followed.
    if (!m_fixed_ppp) {
        float xscale = 1, yscale = 1;
        glfwGetWindowContentScale(m_window, &xscale, &yscale);
        xscale = std::clamp(xscale, 0.5f, 8.f);
        if (std::fabs(xscale - m_pixels_per_point) > 0.01f) {
            m_pixels_per_point = xscale;
            rebuilt = true;
        }
    }
    // The fonts are also rebuilt when the theme reports newly asked-for characters.
    if (rebuilt || m_theme->fonts().rebuild_due()) {
        rebuild_fonts();
        rebuilt = true;
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();

    ImGuiIO& io = ImGui::GetIO();
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(m_window, &fw, &fh);
    float ppp = m_pixels_per_point;
    float units = screen_units_per_point(m_window, ppp);
    // A 2360 x 1560 framebuffer at 2 pixels per point is a display of 1180 x 780 points.
    io.DisplaySize = ImVec2(float(fw) / ppp, float(fh) / ppp);
    io.DisplayFramebufferScale = ImVec2(ppp, ppp);
    // -FLT_MAX is ImGui's value for no pointer and is left untouched. Real positions arrive in
    // screen units and are divided into points.
    if (m_ignore_pointer)
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    else if (io.MousePos.x > -FLT_MAX / 2 && units > 0)
        io.MousePos = ImVec2(io.MousePos.x / units, io.MousePos.y / units);
    ImGui::NewFrame();
    return rebuilt;
}

void WindowSession::render()
{
    ImGui::Render();
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(m_window, &fw, &fh);
    glViewport(0, 0, fw, fh);
    std::uint32_t background = m_theme->palette().background;
    // background holds 0xRRGGBB; 0x202428, for instance, clears to 32/255, 36/255, 40/255.
    glClearColor(float((background >> 16) & 0xff) / 255.f, float((background >> 8) & 0xff) / 255.f,
        float(background & 0xff) / 255.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void WindowSession::swap()
{
    glfwSwapBuffers(m_window);
}

std::vector<std::uint8_t> WindowSession::read_pixels(int& width, int& height) const
{
    glfwGetFramebufferSize(m_window, &width, &height);
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    // An alignment of 1 keeps rows tightly packed for any width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Read before swap, while the back buffer still holds the frame just rendered.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL's rows start at the bottom.
    std::size_t row = std::size_t(width) * 4;
    // Swaps row y with row height-1-y over the top half; the middle row of an odd height stays
    // put.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(pixels.begin() + std::ptrdiff_t(y * row), pixels.begin() + std::ptrdiff_t((y + 1) * row),
            pixels.begin() + std::ptrdiff_t((height - 1 - y) * row));
    // Alpha is set to 255 so that the picture is opaque whatever alpha the drawing left.
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    return pixels;
}

void WindowSession::resize_points(float width, float height)
{
    float units = screen_units_per_point(m_window, m_pixels_per_point);
    // The inverse of the conversion in begin_frame: 1180 x 780 points at X11 scale 2 ask for 2360
    // x 1560.
    glfwSetWindowSize(m_window, int(std::lround(width * units)), int(std::lround(height * units)));
}

} // namespace folio::app
