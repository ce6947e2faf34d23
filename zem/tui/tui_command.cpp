// SPDX-License-Identifier: Apache-2.0
// zem tui: the screen's run. It lays the panes out for the terminal's size (or says in one
// line that the terminal is too small and waits for a larger one), draws, and takes the keys
// until F10 or Esc is confirmed, or Ctrl-C or SIGTERM asks the run to stop; the frame of zem
// then logs out and closes as for every command. The terminal is put back by the screen's
// close here, and by the platform on a signal, Ctrl-Z and a resize.
#include <algorithm>
#include <filesystem>
#include <string>

#include "link/errors.h"
#include "link/link.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "screen/window.h"
#include "zem/commands.h"
#include "zem/progress.h"
#include "zem/run.h"
#include "zem/tui/tui.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kSmallAttr = 0x07;

// What the keys that move do, given the rows a page has.
bool move_key(TuiPane& pane, int key) {
    const long page = std::max<long>(static_cast<long>(tui_list_rows(pane)) - 1, 1);
    const long all = static_cast<long>(pane.entries.size());
    switch (key) {
        case kTuiKeyUp:
            tui_move(pane, -1);
            return true;
        case kTuiKeyDown:
            tui_move(pane, 1);
            return true;
        case kTuiKeyPgUp:
            tui_move(pane, -page);
            return true;
        case kTuiKeyPgDn:
            tui_move(pane, page);
            return true;
        case kTuiKeyHome:
            tui_move(pane, -all);
            return true;
        case kTuiKeyEnd:
            tui_move(pane, all);
            return true;
        default:
            return false;
    }
}

void toggle_mark(TuiPane& pane) {
    if (pane.cursor < pane.entries.size() && !pane.entries[pane.cursor].up) {
        pane.entries[pane.cursor].marked = !pane.entries[pane.cursor].marked;
    }
    tui_move(pane, 1);
}

// Does what `key` asks; false when the user leaves.
bool handle_key(TuiState& state, int key) {
    TuiPane& pane = state.panes[state.active];
    if (move_key(pane, key)) return true;
    switch (key) {
        case kTuiKeyTab:
            state.active = 1 - state.active;
            break;
        case kTuiKeyEnter:
            tui_open_entry(state);
            break;
        case kTuiKeyInsert:
        case kTuiKeySpace:
            toggle_mark(pane);
            break;
        case kTuiKeyF3:
            tui_view(state);
            break;
        case kTuiKeyF5:
            tui_copy(state);
            break;
        case kTuiKeyF6:
            tui_rename(state);
            break;
        case kTuiKeyF7:
            tui_make_directory(state);
            break;
        case kTuiKeyF8:
        case kTuiKeyDelete:
            tui_delete(state);
            break;
        case kTuiKeyF9:
            tui_protect(state);
            break;
        case kTuiKeyCtrlR:
            tui_reread(state.panes[0]);
            tui_reread(state.panes[1]);
            break;
        case kTuiKeyAltF1:
            tui_choose_place(state, 0);
            break;
        case kTuiKeyAltF2:
            tui_choose_place(state, 1);
            break;
        case kTuiKeyF10:
        case kTuiKeyEscape:
            return !tui_confirm("Quit", "Leave zem tui?");
        default:
            break;
    }
    return true;
}

// A terminal smaller than the screen needs: one line that says so, nothing cut off.
void show_too_small(unsigned columns, unsigned rows) {
    scr_set_size(static_cast<std::uint16_t>(std::min<unsigned>(columns, kScrMaxColumns)),
                 static_cast<std::uint16_t>(std::min<unsigned>(rows, kScrMaxRows)));
    std::string text = "zem tui needs 80 x 25; this terminal is " + std::to_string(columns) +
                       " x " + std::to_string(rows) + ". Make it larger.";
    scr_put_field(0, 0, scr_columns(), kSmallAttr, text.c_str());
    scr_goto(scr_columns(), scr_rows());
}

bool fits(unsigned columns, unsigned rows) {
    return columns >= kTuiMinColumns && rows >= kTuiMinRows;
}

void lay_out(TuiState& state, unsigned columns, unsigned rows) {
    state.columns = columns;
    state.rows = rows;
    if (!fits(columns, rows)) {
        show_too_small(columns, rows);
        return;
    }
    scr_set_size(static_cast<std::uint16_t>(std::min<unsigned>(columns, kScrMaxColumns)),
                 static_cast<std::uint16_t>(std::min<unsigned>(rows, kScrMaxRows)));
    scr_clear(kTuiPaneAttr);
    tui_layout(state);
}

void run_screen(TuiState& state) {
    std::string problems;
    for (TuiPane& pane : state.panes) {
        std::string problem;
        if (!tui_read_pane(pane, problem)) problems += (problems.empty() ? "" : "\n") + problem;
    }
    for (;;) {
        PlatTerminalSize size = plat_terminal_size();
        if (size.columns != state.columns || size.rows != state.rows) {
            lay_out(state, size.columns, size.rows);
        }
        if (!fits(state.columns, state.rows)) {
            if (tui_next_key(state.columns, state.rows) == kTuiKeyStop) return;
            continue;
        }
        tui_draw(state);
        if (!problems.empty()) {
            tui_message("Reading", problems, true);
            problems.clear();
            continue;
        }
        int key = tui_next_key(state.columns, state.rows);
        if (key == kTuiKeyResized) continue;
        if (key == kTuiKeyStop) return;
        if (!handle_key(state, key)) return;
    }
}

class TuiCommand final : public ZemCommand {
   public:
    void add_options(CLI::App&) override {}
    ZemPrepared prepare(ZemRun& run) override {
        // The telegrams of -v go to standard error, which is the screen's terminal.
        if (run.common().verbose) {
            run.report_text("-v would write over the screen; --log keeps a record instead");
            return ZemPrepared::kUsage;
        }
        if (plat_stdin_is_terminal() && plat_stdout_is_terminal()) return ZemPrepared::kGo;
        run.report_text("the screen needs a terminal as standard input and output");
        return ZemPrepared::kFailed;
    }
    std::uint16_t run(ZemRun& run) override {
        // The screen shows the progress of transfers itself, in its own window.
        zem_progress_enable(false);
        link_set_progress_observer(nullptr);
        TuiState state;
        state.run = &run;
        state.baud = run.baud();
        // The title names the machine where one was chosen (-m, ZEM_MACHINE), else the device.
        state.device = run.common().machine.empty()
                           ? run.device_path()
                           : run.common().machine + " (" + run.device_path() + ")";
        state.panes[0].side = TuiSide::kPc;
        std::error_code error;
        state.panes[0].path = fs::current_path(error).string();
        state.panes[1].side = TuiSide::kControl;
        scr_init_video();
        if (!scr_terminal_open()) {
            run.report_text("the screen needs a terminal as standard output");
            return kZemReported;
        }
        state.place_known = state.place.remember() == kLinkOk;
        tui_keyboard_install();
        run_screen(state);
        tui_keyboard_remove();
        scr_terminal_close();
        // The control is left where it stood, as a listing elsewhere leaves it; after a stop
        // no further request could be answered.
        if (state.place_known && !run.stop_requested()) {
            std::uint16_t back = state.place.restore();
            if (back != kLinkOk) {
                run.report_text("warning: the control's directory was not put back: " +
                                zem_result_text(back));
            }
        }
        return kLinkOk;
    }
};

}  // namespace

std::unique_ptr<ZemCommand> zem_new_tui() {
    return std::make_unique<TuiCommand>();
}
