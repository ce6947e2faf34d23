// SPDX-License-Identifier: Apache-2.0
// The text screen on a real terminal: a child process shows it on a pseudo-terminal, and pyte
// reads back what a terminal would show, also after the window size changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "screen/frame.h"
#include "screen/window.h"
#include "tests/screen/pyte_screen.h"

namespace {

// The scene both the child draws and the test expects.
void draw_scene() {
    static ScrWindow window;
    scr_set_blink(1);
    scr_clear(0x17);
    scr_put_text(0, 0, 0x4E,
                 "Title \x01\x18\x19 Gr\x81\xE1"
                 "e \xB0\xB1\xB2\xDB");
    scr_window_open(window, 10, 5, 6, 20, "MENU", 0x1F, 0x17);
    scr_box(40, 3, 4, 12, 0x0A, 0);
    scr_put_text(42, 4, 0x6C, "brown bg");
    scr_put_field(0, 24, 80, 0x30, " status line");
    scr_put_char(79, 24, 0x70, 'Z');  // the last cell: no scrolling
    scr_goto(3, 2);
}

constexpr int kWaitMs = 5000;
constexpr int kQuietMs = 300;

class DisplayOnPty : public ::testing::Test {
   protected:
    void TearDown() override {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    void start(unsigned columns, unsigned rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        int slave = -1;
        ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, &size), 0);
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            close(slave);
            close(master_);
            run_child();
        }
        close(slave);
    }

    // Shows the scene, then redraws on 'r' and ends on 'q'; waiting for keys draws the screen.
    [[noreturn]] static void run_child() {
        if (scr_terminal_open() != 1) _exit(2);
        draw_scene();
        for (;;) {
            int key = plat_wait_key();
            if (key == 'r') scr_put_text(0, 1, 0x07, "redrawn");
            if (key == 'p') {
                scr_put_text(0, 1, 0x07, "paused");
                plat_pause_ms(1);
            }
            if (key == 'q' || key < 0) break;
        }
        scr_terminal_close();
        _exit(0);
    }

    // What the child wrote until it was quiet for a moment.
    std::string output() {
        std::string out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{master_, POLLIN, 0};
            int rc = poll(&pfd, 1, out.empty() ? kWaitMs : kQuietMs);
            if (rc <= 0) break;
            char chunk[4096];
            ssize_t n = read(master_, chunk, sizeof chunk);
            if (n <= 0) break;
            out.append(chunk, static_cast<std::size_t>(n));
        }
        return out;
    }

    void resize(unsigned columns, unsigned rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
    }

    void type(const char* keys) { ASSERT_GT(write(master_, keys, std::strlen(keys)), 0); }

    // Every cell of the scene within `columns` x `rows`, as pyte shows it.
    static void expect_scene(const PyteScreen& s, unsigned columns, unsigned rows) {
        ASSERT_TRUE(s.ok) << "pyte could not be run (python3-pyte installed?)";
        ASSERT_EQ(s.cells.size(), columns * rows);
        for (unsigned y = 0; y < rows && y < kScrRows; ++y) {
            for (unsigned x = 0; x < columns && x < kScrColumns; ++x) {
                expect_pyte_cell(
                    s, x, y,
                    scr_get_cell(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)));
                if (HasFailure()) return;
            }
        }
        EXPECT_FALSE(s.cursor_hidden);
        EXPECT_EQ(s.cursor_x, 3u);
        EXPECT_EQ(s.cursor_y, 2u);
    }

    int master_ = -1;
    pid_t child_ = -1;
};

TEST_F(DisplayOnPty, ShowsTheBufferAndFollowsTheWindowSize) {
    draw_scene();
    start(80, 25);
    std::string shown = output();
    ASSERT_EQ(shown.rfind("\x1b[?1049h", 0), 0u) << "the alternate screen first";
    EXPECT_NE(shown.find("\x1b[?7l"), std::string::npos) << "autowrap off";
    expect_scene(pyte_play(shown, 80, 25), 80, 25);

    // Smaller: the screen is drawn again, clipped to the window.
    resize(40, 10);
    std::string smaller = output();
    EXPECT_NE(smaller.find("\x1b[2J"), std::string::npos);
    expect_scene(
        pyte_play(shown + smaller, 80, 25, "--resize " + std::to_string(shown.size()) + " 40 10"),
        40, 10);

    // And whole again at the full size.
    resize(80, 25);
    std::string full = output();
    expect_scene(pyte_play(full, 80, 25), 80, 25);

    // A change drawn at the next key wait, and one drawn by a pause.
    type("r");
    std::string redrawn = output();
    EXPECT_NE(redrawn.find("redrawn"), std::string::npos);
    EXPECT_LT(redrawn.size(), 60u) << "only what changed";
    type("p");
    EXPECT_NE(output().find("paused"), std::string::npos);

    type("q");
    std::string closing = output();
    EXPECT_NE(closing.find("\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l"), std::string::npos);
    int status = -1;
    ASSERT_EQ(waitpid(child_, &status, 0), child_);
    child_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// With standard output not a terminal, only the buffer is kept: nothing is written.
TEST(DisplayWithoutTerminal, KeepsOnlyTheBuffer) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        int opened = scr_terminal_open();
        scr_put_text(0, 0, 0x07, "kept");
        scr_refresh();
        plat_pause_ms(1);
        bool kept = scr_get_cell(0, 0) == 0x076B;
        scr_terminal_close();
        _exit(opened == 0 && kept ? 0 : 1);
    }
    close(out[1]);
    std::string written;
    char chunk[256];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) written.append(chunk, n);
    close(out[0]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(written, "");
}

}  // namespace
