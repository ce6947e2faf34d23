// SPDX-License-Identifier: Apache-2.0
// screen-demo in a real terminal: tmux runs it, send-keys types, capture-pane and pyte read the
// cells back, and the terminal's state (stty -a, main screen, cursor shown, autowrap) must be
// the same after the program ends, however it ends, and around Ctrl-Z and fg.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/screen/pyte_screen.h"
#include "tests/screen/tmux_session.h"

namespace {

std::string demo_path() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "screen-demo";
}

// The terminal state that must come back: main screen, cursor shown, autowrap on.
constexpr const char* kStateFormat = "#{alternate_on} #{cursor_flag} #{wrap_flag}";
constexpr const char* kStateOutside = "0 1 1";

// The pane runs a shell that records `stty -a` before and after the demo and says how it ended.
std::string wrapped_demo(const std::string& dir) {
    // The shell catches SIGINT (Ctrl-C goes to the whole foreground group) so that it lives to
    // report; the demo gets the default action back at exec.
    return "sh -c 'trap : INT; stty -a > " + dir + "/before; TZ=UTC0 " + demo_path() +
           "; echo \"exit=$?\"; stty -a > " + dir + "/after.tmp; mv " + dir + "/after.tmp " + dir +
           "/after; exec sleep 600'";
}

void expect_terminal_put_back(TmuxSession& tmux) {
    ASSERT_TRUE(tmux.wait_for_file(tmux.directory() + "/after"));
    EXPECT_EQ(tmux.format(kStateFormat), kStateOutside);
    std::string before = read_file(tmux.directory() + "/before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(read_file(tmux.directory() + "/after"), before);
}

TEST(ScreenDemoInTmux, LineInputKeysAndColours) {
    TmuxSession tmux("true");
    ASSERT_TRUE(tmux.started()) << "tmux could not start";
    tmux.run({"respawn-pane", "-k", "-t", "zem", wrapped_demo(tmux.directory())});
    ASSERT_TRUE(tmux.wait_for("Your name:")) << tmux.screen();
    EXPECT_EQ(tmux.format(kStateFormat), "1 1 0") << "alternate screen, cursor, no autowrap";

    tmux.type("Hellx");
    tmux.keys({"BSpace"});
    tmux.type("o");
    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for("Typed: Hello")) << tmux.screen();

    // Function and cursor keys arrive whole: none of them ends the demo as Esc would.
    tmux.keys({"F5"});
    ASSERT_TRUE(tmux.wait_for("F5           256+0x3F   Softkey 4")) << tmux.screen();
    tmux.keys({"Up", "Left", "Home", "End", "C-Up", "M-x", "BTab", "DC"});
    ASSERT_TRUE(tmux.wait_for("Delete       256+0x53   Del")) << tmux.screen();
    std::string screen = tmux.screen();
    for (const char* line :
         {"Up           256+0x48   \u2191", "Left         256+0x4B   <-",
          "Home         256+0x47   Goto", "End          256+0x4F   End", "Ctrl-Up      256+0x8D",
          "Alt-X        256+0x2D", "Shift-Tab    256+0x0F"}) {
        EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
    }
    // A typed letter with an accent arrives as the code page's character.
    tmux.type("\u00fc");
    ASSERT_TRUE(tmux.wait_for("'\u00fc'          129        \u00fc")) << tmux.screen();

    // The colours as tmux holds them, read back by pyte.
    PyteScreen cells = pyte_play(tmux.screen_with_colours(), 80, 25, "--lines");
    ASSERT_TRUE(cells.ok) << "pyte could not be run (python3-pyte installed?)";
    expect_pyte_cell(cells, 3, 1, 0x1FC9, false);   // the window's corner, white on blue
    expect_pyte_cell(cells, 7, 5, 0x7048, false);   // the input field, black on grey: "H"
    expect_pyte_cell(cells, 1, 24, 0x3045, false);  // the status line, black on cyan: "E"
    expect_pyte_cell(cells, 48, 4, 0x8F10, false);  // the blinking arrow
    expect_pyte_cell(cells, 10, 3, 0x1EC4, false);  // the box, yellow on blue
    // tmux holds bright white and blink (SGR 97 and 5) for the arrow.
    std::string colours = tmux.screen_with_colours();
    std::size_t arrow = colours.find("\u25ba");
    ASSERT_NE(arrow, std::string::npos);
    std::string run = colours.substr(0, arrow);
    run = run.substr(run.rfind("\x1b[0m") == std::string::npos ? 0 : run.rfind("\x1b[0m"));
    EXPECT_NE(run.find("\x1b[5m"), std::string::npos) << run;
    EXPECT_NE(run.find("\x1b[97m"), std::string::npos) << run;

    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for("exit=0")) << tmux.screen();
    screen = tmux.screen();
    EXPECT_NE(screen.find("Name: Hello"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Keys: 10"), std::string::npos) << screen;
    expect_terminal_put_back(tmux);
}

TEST(ScreenDemoInTmux, EndingBySignalPutsTheTerminalBack) {
    struct Case {
        const char* name;
        int signal;  // sent to the demo, or 0 for a key
        const char* key;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, nullptr},
        {"SIGQUIT", SIGQUIT, nullptr},
        {"SIGHUP", SIGHUP, nullptr},
        {"Ctrl-C", 0, "C-c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmuxSession tmux("true");
        ASSERT_TRUE(tmux.started());
        tmux.run({"respawn-pane", "-k", "-t", "zem", wrapped_demo(tmux.directory())});
        ASSERT_TRUE(tmux.wait_for("Your name:")) << tmux.screen();
        tmux.type("ab");
        ASSERT_TRUE(tmux.wait_for("\u2502 ab"));
        if (c.signal) {
            pid_t demo = tmux.pane_child();
            ASSERT_GT(demo, 0);
            ASSERT_EQ(kill(demo, c.signal), 0);
        } else {
            tmux.keys({c.key});
        }
        ASSERT_TRUE(tmux.wait_for("exit=1")) << tmux.screen();
        expect_terminal_put_back(tmux);
    }
}

// Ctrl-Z gives the shell its terminal as it was; fg takes the screen up again, repainted,
// with the keyboard in key mode.
TEST(ScreenDemoInTmux, CtrlZAndFg) {
    TmuxSession tmux("true");
    ASSERT_TRUE(tmux.started());
    const std::string dir = tmux.directory();
    tmux.run({"respawn-pane", "-k", "-t", "zem", "env -u ENV PS1='$ ' sh -i"});
    auto stty_to = [&](const std::string& name) {
        tmux.type("stty -a > " + dir + "/" + name + ".tmp && mv " + dir + "/" + name + ".tmp " +
                  dir + "/" + name);
        tmux.keys({"Enter"});
        return tmux.wait_for_file(dir + "/" + name);
    };
    ASSERT_TRUE(tmux.wait_for("$"));
    ASSERT_TRUE(stty_to("before"));
    tmux.type("TZ=UTC0 " + demo_path());
    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for("Your name:")) << tmux.screen();
    tmux.type("ab");
    ASSERT_TRUE(tmux.wait_for("\u2502 ab"));

    tmux.keys({"C-z"});
    ASSERT_TRUE(tmux.wait_for_format(kStateFormat, kStateOutside)) << tmux.format(kStateFormat);
    ASSERT_TRUE(stty_to("stopped"));
    EXPECT_EQ(read_file(dir + "/stopped"), read_file(dir + "/before"));

    tmux.type("fg");
    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_format("#{alternate_on}", "1"));
    ASSERT_TRUE(tmux.wait_for("\u2502 ab")) << "repainted with what was typed\n" << tmux.screen();
    EXPECT_NE(tmux.screen().find("Your name:"), std::string::npos);
    tmux.type("c");
    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for("Typed: abc")) << tmux.screen();
    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for("Name: abc")) << tmux.screen();
    EXPECT_EQ(tmux.format(kStateFormat), kStateOutside);
    ASSERT_TRUE(stty_to("after"));
    EXPECT_EQ(read_file(dir + "/after"), read_file(dir + "/before"));
}

// The key list hides the cursor; after Ctrl-Z the shell has it shown, and fg must hide it
// again rather than leave it blinking over the screen.
TEST(ScreenDemoInTmux, CursorStaysHiddenAfterFg) {
    TmuxSession tmux("true");
    ASSERT_TRUE(tmux.started());
    tmux.run({"respawn-pane", "-k", "-t", "zem", "env -u ENV PS1='$ ' sh -i"});
    ASSERT_TRUE(tmux.wait_for("$"));
    tmux.type("TZ=UTC0 " + demo_path());
    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for("Your name:")) << tmux.screen();
    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for("Keys pressed")) << tmux.screen();
    ASSERT_TRUE(tmux.wait_for_format(kStateFormat, "1 0 0")) << tmux.format(kStateFormat);
    tmux.keys({"C-z"});
    ASSERT_TRUE(tmux.wait_for_format(kStateFormat, kStateOutside)) << tmux.format(kStateFormat);
    tmux.type("fg");
    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_format("#{alternate_on}", "1"));
    ASSERT_TRUE(tmux.wait_for("Keys pressed")) << tmux.screen();
    EXPECT_TRUE(tmux.wait_for_format(kStateFormat, "1 0 0")) << tmux.format(kStateFormat);
    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for("Keys: 0")) << tmux.screen();
    EXPECT_EQ(tmux.format(kStateFormat), kStateOutside);
}

// After the window was made smaller and large again, the whole screen is there: the demo drew
// it anew (tmux itself keeps only what fitted).
TEST(ScreenDemoInTmux, RepaintsAfterResize) {
    TmuxSession tmux("true");
    ASSERT_TRUE(tmux.started());
    tmux.run({"respawn-pane", "-k", "-t", "zem", wrapped_demo(tmux.directory())});
    ASSERT_TRUE(tmux.wait_for("Your name:")) << tmux.screen();
    tmux.run({"resize-window", "-t", "zem", "-x", "50", "-y", "12"});
    ASSERT_TRUE(tmux.wait_for_format("#{pane_width}x#{pane_height}", "50x12"));
    tmux.run({"resize-window", "-t", "zem", "-x", "80", "-y", "25"});
    ASSERT_TRUE(tmux.wait_for_format("#{pane_width}x#{pane_height}", "80x25"));
    ASSERT_TRUE(tmux.wait_for(" Enter ends the line  Esc ends the demo")) << tmux.screen();
    EXPECT_TRUE(tmux.wait_for(" ZEM screen toolkit \u2550\u2550\u2550")) << tmux.screen();
    tmux.keys({"Escape", "Escape"});
    ASSERT_TRUE(tmux.wait_for("exit=0")) << tmux.screen();
    expect_terminal_put_back(tmux);
}

}  // namespace
