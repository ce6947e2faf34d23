// SPDX-License-Identifier: Apache-2.0
// What the keys do to the files: open a directory or choose a drive, copy between the PC and
// the control, rename or move, make a directory, delete, protect. The control's side goes
// through the same calls as zem's commands (get, put, mv, mkdir, rm, rmdir, protect); the
// PC's side through the file system. Every refusal or failure ends in a message box with the
// text zem prints for it, and the panes are read anew afterwards.
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "link/errors.h"
#include "platform/stop_request.h"
#include "remote/file_manage.h"
#include "remote/file_ops.h"
#include "remote/file_transfer.h"
#include "remote/request.h"
#include "tool/access_code.h"
#include "zem/commands.h"
#include "zem/local_place.h"
#include "zem/run.h"
#include "zem/transfer_log.h"
#include "zem/tui/tui.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNameMax = 79;
constexpr std::size_t kPathMax = 4095;
constexpr std::uint16_t kProtectionOn = 1;

// `active` has to be 0 or 1: it indexes the two panes here, and other_pane gets the opposite one
// as 1 - active, so 0 gives 1 and 1 gives 0.
TuiPane& active_pane(TuiState& state) {
    return state.panes[state.active];
}

TuiPane& other_pane(TuiState& state) {
    return state.panes[1 - state.active];
}

TuiPane& control_pane(TuiState& state) {
    return state.panes[1];
}

// Null when the pane is empty, the cursor is past the end, or it stands on "..". The pointer leads
// into pane.entries, so it must not be used once the pane is cleared or read again.
TuiEntry* cursor_entry(TuiPane& pane) {
    if (pane.cursor >= pane.entries.size()) return nullptr;
    TuiEntry& e = pane.entries[pane.cursor];
    return e.up ? nullptr : &e;
}

// The entries an operation works on: the marked ones, else the one under the cursor; never
// "..", and only files when `files_only`.
std::vector<TuiEntry*> chosen(TuiPane& pane, bool files_only) {
    // Marks win over the cursor, but only marks that pass the filter count. With `files_only` and
    // a single marked directory, the first loop finds nothing and the file under the cursor is
    // taken instead; if that is a directory too, the result is empty and the caller has to handle
    // it. The pointers lead into pane.entries, so callers reread the pane after their loop over
    // the items, not inside it.
    std::vector<TuiEntry*> out;
    for (TuiEntry& e : pane.entries) {
        if (e.marked && !e.up && !(files_only && e.directory)) out.push_back(&e);
    }
    if (out.empty()) {
        TuiEntry* e = cursor_entry(pane);
        if (e && !(files_only && e->directory)) out.push_back(e);
    }
    return out;
}

std::string pc_path(const TuiPane& pane, const std::string& name) {
    // The path operator drops the left side when `name` is absolute: "/home/a" with "SUB" gives
    // "/home/a/SUB", but with "/tmp/SUB" it gives "/tmp/SUB". That lets a typed full path work in
    // tui_make_directory, and it is why copy_one checks names that come from the control first.
    return (fs::path(pane.path) / name).string();
}

std::string full_name(const TuiPane& pane, const std::string& name) {
    return pane.side == TuiSide::kPc ? pc_path(pane, name) : tui_control_join(pane.path, name);
}

// "CYCLE.SYS" for one entry, "3 files" for more.
std::string what(const std::vector<TuiEntry*>& items, const char* kind) {
    if (items.size() == 1) return items.front()->shown;
    return std::to_string(items.size()) + " " + kind;
}

// The pane's folder or directory as the screen shows it.
std::string shown_path(const TuiPane& pane) {
    return pane.side == TuiSide::kPc ? tui_screen_text(pane.path) : pane.path;
}

// `path` is given as the file system knows it and is converted for the screen here, so callers
// must not pass text already converted.
std::string system_text(const std::string& what_failed, const std::string& path,
                        const std::error_code& error) {
    return what_failed + " " + tui_screen_text(path) + ": " + error.message();
}

// Joins the failures of a series into one box, one line for each, so a long series does not stop
// at every item. Nothing is shown when the list is empty, and box_lines shortens a list too long
// for the screen.
void show_failures(const std::string& title, const std::vector<std::string>& failures) {
    if (failures.empty()) return;
    std::string text;
    for (const std::string& f : failures) text += (text.empty() ? "" : "\n") + f;
    tui_message(title, text, true);
}

// A result after which the remaining items are not tried: the line failed (what a retry is
// for), a key or a stop ended the work.
bool ends_the_series(std::uint16_t result) {
    // A refusal that concerns one item, such as a name the control rejects, is meant to fall
    // through as false so that the next item is still tried. A requested stop ends the series
    // whatever the result was.
    return result == kPcTransmissionBroken || result == kLinkKeyPressed ||
           zem_worth_retry(result) || plat_stop_requested();
}

using Clock = std::chrono::steady_clock;

// One line of the transfer log (when --log opened one), as the commands write it.
void log_operation(const char* command, ZemLogDirection direction, const std::string& remote,
                   const std::string& local, std::uint64_t bytes, std::uint16_t result,
                   Clock::time_point start) {
    // The duration is taken inside this function, from `start` to now, so it has to be called
    // right after the request and before any message box, or the time the user takes to answer
    // would be counted. A failed operation is logged with 0 bytes.
    ZemLogRecord record;
    record.command = command;
    record.direction = direction;
    record.remote = remote;
    record.local = local;
    record.bytes = result == kLinkOk ? bytes : 0;
    record.result = result;
    record.text = result == kLinkOk ? "done" : zem_result_text(result);
    record.seconds = zem_log_seconds_since(start);
    zem_log(record);
}

// True when the control's pane lists `name` as the control will store it (in capitals
// unless --keep-case).
bool lists_name(const TuiPane& pane, const std::string& name) {
    // Typing or copying "cycle.h" matches a listed "CYCLE.H" unless the keep-case option is set.
    // The answer comes from the entries read last, without a request to the control. The cast to
    // unsigned char is needed because toupper is undefined for negative values, which a plain char
    // above 127 can have.
    std::string stored = name;
    if ((cmd_options & kCmdKeepCase) == 0) {
        for (char& c : stored) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const TuiEntry& e : pane.entries) {
        if (!e.up && e.name == stored) return true;
    }
    return false;
}

// True for a name that stays in its folder: not empty, not "." or "..", without '/'.
bool pc_name_fits(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Tells a typed path from a bare name. "X.H" is joined to the pane's directory by the callers,
// while "NC:\OLD\X.H", and also "SUB\X.H", goes to the control as typed.
bool names_a_place(const std::string& name) {
    return name.find('\\') != std::string::npos || name.find(':') != std::string::npos;
}

// One file copied; its name in `failures` with the reason when it was not.
std::uint16_t copy_one(TuiState& state, TuiEntry& item, std::uint16_t type,
                       const std::string& label, std::vector<std::string>& failures) {
    // The direction follows from the side of the active pane. Both branches settle their questions
    // and checks before tui_progress_open, so the early returns never leave a progress window open
    // and the single tui_progress_close below matches whichever one was opened.
    TuiPane& from = active_pane(state);
    TuiPane& to = other_pane(state);
    std::uint16_t result = kLinkOk;
    const Clock::time_point start = Clock::now();
    if (from.side == TuiSide::kPc) {
        const std::string local = pc_path(from, item.name);
        const std::string remote = tui_control_join(to.path, item.name);
        // The control replaces a file of that name without a word: ask first.
        if (lists_name(to, item.name) &&
            !tui_confirm("Copy", item.shown + " exists on the control.\nReplace it?")) {
            // A declined replacement counts as kLinkOk so that the series goes on with the next
            // file. The item keeps its mark, and nothing is logged or reported.
            return kLinkOk;
        }
        tui_progress_open("Copy to the control", label, item.size);
        result = zem_send_file(local, remote, type);
        log_operation("put", ZemLogDirection::kToControl, remote, local, item.size, result, start);
    } else {
        // The name comes from the line: it must name a file in the folder, nothing beside it.
        if (!pc_name_fits(item.name)) {
            failures.push_back(item.name + ": not a name for a file of the PC's folder");
            // The bad name is already in `failures`; returning kLinkOk keeps tui_copy from taking
            // it for a broken line and giving up the remaining files.
            return kLinkOk;
        }
        const std::string target = pc_path(to, item.name);
        // Stays false unless the file was there and the user agreed, so zem_fetch_file is told to
        // replace only what was asked about.
        bool replace = false;
        if (zem_local_exists(target)) {
            if (!tui_confirm("Copy", tui_screen_text(target) + " exists.\nReplace it?")) {
                return kLinkOk;
            }
            replace = true;
        }
        const std::string remote = tui_control_join(from.path, item.name);
        tui_progress_open("Copy to the PC", label, item.size);
        result = zem_fetch_file(remote, target, replace, type);
        std::error_code ignored;
        const std::uint64_t bytes = result == kLinkOk ? fs::file_size(target, ignored) : 0;
        log_operation("get", ZemLogDirection::kFromControl, remote, target, bytes, result, start);
    }
    tui_progress_close();
    if (result == kLinkOk) {
        // Copied files lose their mark while failed or declined ones keep it, so pressing copy
        // again takes up just the rest.
        item.marked = false;
    } else {
        failures.push_back(item.shown + ": " + zem_result_text(result));
    }
    return result;
}

// The access code, from ZEM_ACCESS_CODE or asked for without echo, once in the run.
bool obtain_access_code(TuiState& state) {
    if (state.code_known) return true;
    // This is the run's own buffer, not a copy. Once it is filled and code_known is set,
    // tui_protect passes the same buffer with each request and later calls return at once.
    char* code = state.run->access_code();
    char problem[160];
    if (std::getenv(kZemAccessCodeVariable) &&
        tool_read_access_code(kZemAccessCodeVariable, code, problem, sizeof problem)) {
        state.code_known = true;
        return true;
    }
    std::string typed;
    // Reserving first means that the prompt's assignment into `typed` needs no new buffer, so the
    // fill below overwrites the one place where this function held the code.
    typed.reserve(kToolAccessCodeSize);
    if (!tui_prompt("Access code", "The control's access code (not shown):", typed,
                    kToolAccessCodeSize - 1, true)) {
        return false;
    }
    // The whole buffer is zeroed before the copy, so a shorter code leaves no tail of an earlier
    // one. The prompt accepts at most kToolAccessCodeSize - 1 characters, which leaves the last
    // byte as the terminating zero.
    std::memset(code, 0, kToolAccessCodeSize);
    std::memcpy(code, typed.data(), typed.size());
    std::fill(typed.begin(), typed.end(), '\0');
    state.code_known = true;
    return true;
}

void forget_access_code(TuiState& state) {
    // Buffer and flag are cleared together; with the flag left set, obtain_access_code would go on
    // handing out the emptied buffer.
    std::memset(state.run->access_code(), 0, kToolAccessCodeSize);
    state.code_known = false;
}

}  // namespace

// state.place is used only when place_known is set; otherwise the request goes straight to the
// control. Callers get a link result either way and must leave the pane as it is unless that is
// kLinkOk.
std::uint16_t tui_change_directory(TuiState& state, const std::string& directory) {
    if (!state.place_known) return cmd_change_directory(directory.c_str());
    return state.place.change_to(directory);
}

// Shows a failed read in a box and returns nothing, so callers cannot react to it. Where a failure
// must be undone, as in tui_open_entry, tui_read_pane is called directly.
void tui_reread(TuiPane& pane) {
    std::string problem;
    if (!tui_read_pane(pane, problem)) tui_message("Reading", problem, true);
}

void tui_open_entry(TuiState& state) {
    TuiPane& pane = active_pane(state);
    if (pane.cursor >= pane.entries.size()) return;
    // A copy, not a reference: the entries are cleared further down, and entry.up is still needed
    // after that. The cursor is checked by hand because cursor_entry would refuse "..", which is a
    // valid choice here.
    const TuiEntry entry = pane.entries[pane.cursor];
    if (!entry.directory) {
        tui_view(state);
        return;
    }
    if (pane.side == TuiSide::kPc) {
        // Kept so that the pane can return to its old folder when the new one cannot be resolved
        // or read.
        const std::string before = pane.path;
        const std::string came_from = fs::path(pane.path).filename().string();
        std::error_code error;
        fs::path to =
            entry.up ? fs::path(pane.path).parent_path() : fs::path(pane.path) / entry.name;
        // canonical needs an existing path and resolves symbolic links and "..". On error it
        // returns an empty path, so pane.path has been overwritten by then and must be restored
        // before the message.
        pane.path = fs::canonical(to, error).string();
        if (error) {
            pane.path = before;
            tui_message("Open", system_text("cannot open", to.string(), error), true);
            return;
        }
        pane.entries.clear();
        std::string problem;
        // A folder can exist and still be unreadable. The entries are already cleared at this
        // point, so the old path is put back and its folder read again before the problem is
        // shown.
        if (!tui_read_pane(pane, problem)) {
            pane.path = before;
            tui_reread(pane);
            tui_message("Open", problem, true);
            return;
        }
        if (entry.up) {
            for (std::size_t i = 0; i < pane.entries.size(); ++i) {
                if (pane.entries[i].name == came_from) tui_move(pane, static_cast<long>(i));
            }
        }
        return;
    }
    const std::string target =
        entry.up ? tui_control_parent(pane.path) : tui_control_join(pane.path, entry.name);
    // The control changes directory first, and the pane is cleared and read only after it agreed.
    // A refusal therefore leaves the old listing on the screen.
    std::uint16_t result = tui_change_directory(state, target);
    if (result != kLinkOk) {
        tui_message("Open", target + ": " + zem_result_text(result), true);
        return;
    }
    pane.entries.clear();
    tui_reread(pane);
}

void tui_choose_place(TuiState& state, int index) {
    // The pane becomes the active one before the prompt and stays so even if the prompt is
    // cancelled or the place is refused. `index` must be 0 or 1.
    state.active = index;
    TuiPane& pane = state.panes[index];
    std::string place = pane.path;
    if (pane.side == TuiSide::kControl) {
        if (!tui_prompt("Drive", "The control's drive or directory (NC:\\, PLC:\\SUB):", place,
                        kNameMax, false)) {
            return;
        }
        std::uint16_t result = tui_change_directory(state, place);
        if (result != kLinkOk) {
            tui_message("Drive", place + ": " + zem_result_text(result), true);
            return;
        }
        pane.entries.clear();
        tui_reread(pane);
        return;
    }
    // The path is edited in its screen form and turned back with tui_pc_text afterwards; using the
    // screen text directly could name another folder.
    place = tui_screen_text(place);
    if (!tui_prompt("Folder", "A folder of the PC:", place, kPathMax, false)) return;
    place = tui_pc_text(place);
    std::error_code error;
    // A relative entry starts from the pane's folder: in "/home/a", typing "nc" opens
    // "/home/a/nc", while "/tmp" opens "/tmp". pane.path is not touched until the result proves to
    // be a directory.
    fs::path folder = fs::canonical(fs::path(pane.path) / place, error);
    if (error || !fs::is_directory(folder, error)) {
        // If canonical failed, is_directory is not called and the system's reason is still in
        // `error`. For an existing file there is no error, so the text "not a folder" is used.
        tui_message("Folder",
                    tui_screen_text(place) + ": " + (error ? error.message() : "not a folder"),
                    true);
        return;
    }
    pane.path = folder.string();
    pane.entries.clear();
    tui_reread(pane);
}

void tui_copy(TuiState& state) {
    TuiPane& from = active_pane(state);
    TuiPane& to = other_pane(state);
    std::vector<TuiEntry*> items = chosen(from, true);
    if (items.empty()) {
        tui_message("Copy", "Choose a file (directories are not copied).", false);
        return;
    }
    const char preset = state.last_text ? 'T' : 'B';
    std::string question = "Copy " + what(items, "files") + " to " + shown_path(to) +
                           "\n\nT: as text (the lines)\nB: binary (the bytes as they are)\n"
                           "Enter: " +
                           (state.last_text ? "text" : "binary") + "   Esc: cancel";
    char choice = tui_choose("Copy", question, "TB", preset);
    if (choice == 0) return;
    // The choice is remembered and becomes what Enter means at the next copy. Cancelling returns 0
    // above and leaves the earlier choice in place.
    state.last_text = choice == 'T';
    const std::uint16_t type = state.last_text ? kCmdTransferText : kCmdTransferBinary;
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // With three files, the second one is labelled "X.H (2 of 3)"; a single file shows just
        // its name.
        std::string label = items[i]->shown;
        if (items.size() > 1) {
            label += " (" + std::to_string(i + 1) + " of " + std::to_string(items.size()) + ")";
        }
        std::uint16_t result = copy_one(state, *items[i], type, label, failures);
        if (result != kLinkOk && ends_the_series(result)) break;
    }
    // Reached after a broken-off series too, because files copied before the break have changed
    // the target. Only the target pane is read again, so the marks left in the source pane
    // survive.
    tui_reread(to);
    show_failures("Copy", failures);
}

void tui_rename(TuiState& state) {
    TuiPane& pane = active_pane(state);
    TuiEntry* entry = cursor_entry(pane);
    if (!entry) return;
    // Copied because the request needs the true name, while the prompt shows and compares the
    // screen form, which can differ on the PC. Enter on the unchanged text therefore does nothing.
    const std::string old_name = entry->name;
    // What the prompt starts with: the name as the screen shows it.
    const std::string shown = pane.side == TuiSide::kPc ? tui_screen_text(old_name) : old_name;
    std::string new_name = shown;
    const std::size_t max = pane.side == TuiSide::kPc ? kPathMax : kNameMax;
    if (!tui_prompt("Rename or move",
                    "New name of " + shown +
                        (pane.side == TuiSide::kPc ? " (or a folder path):"
                                                   : " (or a path such as NC:\\OLD\\X.H):"),
                    new_name, max, false) ||
        new_name.empty() || new_name == shown) {
        return;
    }
    if (pane.side == TuiSide::kControl) {
        const std::string target =
            names_a_place(new_name) ? new_name : tui_control_join(pane.path, new_name);
        const std::string old_full = tui_control_join(pane.path, old_name);
        const Clock::time_point start = Clock::now();
        std::uint16_t result = cmd_rename_file(old_full.c_str(), target.c_str());
        // A move has no PC side, so both names go into the remote field, joined by an arrow, with
        // no bytes.
        log_operation("mv", ZemLogDirection::kNone, old_full + " -> " + target, "", 0, result,
                      start);
        if (result != kLinkOk) {
            tui_message("Rename or move", old_name + ": " + zem_result_text(result), true);
        }
    } else {
        fs::path target = fs::path(pane.path) / tui_pc_text(new_name);
        std::error_code error;
        // Naming an existing folder moves the entry into it under its old name: X.H in "/home/a"
        // with "OLD" typed becomes "/home/a/OLD/X.H". An absolute path replaces the pane's folder
        // altogether.
        if (fs::is_directory(target, error)) target /= old_name;
        // On POSIX systems a rename silently replaces an existing file, so the target is checked
        // after the folder case above has settled its final name.
        if (zem_local_exists(target.string())) {
            tui_message("Rename or move",
                        tui_screen_text(target.string()) + " exists; nothing was renamed.", true);
        } else {
            fs::rename(pc_path(pane, old_name), target, error);
            // This is the outcome of the rename alone: the call sets or clears `error`, whatever
            // is_directory left in it. A move to another file system ends here, since a rename
            // cannot cross one.
            if (error) {
                tui_message("Rename or move", system_text("cannot rename", old_name, error), true);
            }
        }
    }
    tui_reread(pane);
}

void tui_make_directory(TuiState& state) {
    TuiPane& pane = active_pane(state);
    std::string name;
    if (!tui_prompt("Make directory", "Name of the new directory in " + shown_path(pane) + ":",
                    name, pane.side == TuiSide::kPc ? kPathMax : kNameMax, false) ||
        name.empty()) {
        return;
    }
    if (pane.side == TuiSide::kControl) {
        const std::string target = names_a_place(name) ? name : tui_control_join(pane.path, name);
        std::uint16_t result = cmd_make_directory(target.c_str());
        if (result != kLinkOk) {
            tui_message("Make directory", target + ": " + zem_result_text(result), true);
        }
    } else {
        std::error_code error;
        const std::string target = pc_path(pane, tui_pc_text(name));
        // Creates just the last part of the path, so the parent must exist. It returns false
        // without an error when the directory is already there, which is why the message has two
        // forms.
        if (!fs::create_directory(target, error)) {
            tui_message("Make directory",
                        error ? system_text("cannot create", target, error)
                              : tui_screen_text(target) + " exists",
                        true);
        }
    }
    tui_reread(pane);
    for (std::size_t i = 0; i < pane.entries.size(); ++i) {
        // tui_move takes a distance, not a position: with the cursor at 2 and the new directory at
        // 5 it gets 3. A typed path, or a name listed in different letters, matches nothing and
        // the cursor stays where the reread left it.
        if (pane.entries[i].shown == name)
            tui_move(pane, static_cast<long>(i) - static_cast<long>(pane.cursor));
    }
}

void tui_delete(TuiState& state) {
    TuiPane& pane = active_pane(state);
    std::vector<TuiEntry*> items = chosen(pane, false);
    if (items.empty()) return;
    const std::string where = pane.side == TuiSide::kPc ? "the PC" : "the control";
    if (!tui_confirm("Delete",
                     "Delete " + what(items, "files and directories") + " on " + where + "?")) {
        return;
    }
    std::vector<std::string> failures;
    for (TuiEntry* item : items) {
        const std::string name = full_name(pane, item->name);
        if (pane.side == TuiSide::kControl) {
            const Clock::time_point start = Clock::now();
            std::uint16_t result = item->directory ? cmd_delete_directory(name.c_str())
                                                   : cmd_delete_file(name.c_str());
            // Of the control's deletions, those of files are logged and those of directories are
            // not; deletions on the PC are not logged either.
            if (!item->directory) {
                log_operation("rm", ZemLogDirection::kNone, name, "", 0, result, start);
            }
            if (result != kLinkOk) {
                failures.push_back(item->name + ": " + zem_result_text(result));
                if (ends_the_series(result)) break;
            }
        } else {
            std::error_code error;
            // Removes a file, or a directory if it is empty; a directory with contents gives an
            // error and stays. A name that has already vanished gives no error and is not
            // reported. Unlike on the control, a failure here never ends the series.
            fs::remove(name, error);
            if (error) failures.push_back(system_text("cannot delete", item->name, error));
        }
    }
    tui_reread(pane);
    show_failures("Delete", failures);
}

void tui_protect(TuiState& state) {
    if (active_pane(state).side != TuiSide::kControl) {
        tui_message("Protect", "Protection is set on the control's files (the right pane).", false);
        return;
    }
    TuiPane& pane = control_pane(state);
    std::vector<TuiEntry*> items = chosen(pane, true);
    if (items.empty()) return;
    // Enter offers the opposite of the first item's state: if that is protected, the preset is
    // 'U'. The choice is then applied to every item, whatever state it was in.
    const char preset = items.front()->write_protected ? 'U' : 'P';
    char choice = tui_choose("Protect",
                             what(items, "files") +
                                 "\n\nP: protect against writing and deletion\n"
                                 "U: unprotect\nEsc: cancel",
                             "PU", preset);
    // The order matters: cancelling the choice returns before the access code is asked for.
    if (choice == 0 || !obtain_access_code(state)) return;
    const std::uint16_t value = choice == 'P' ? kProtectionOn : kCmdProtectionOff;
    std::vector<std::string> failures;
    std::size_t done = 0;
    for (TuiEntry* item : items) {
        std::uint16_t result =
            cmd_set_attribute(tui_control_join(pane.path, item->name).c_str(),
                              kCmdAttributeProtection, value, state.run->access_code());
        if (result == kLinkOk) {
            // One accepted item is enough to keep the code for the rest of the run, even if others
            // are refused.
            ++done;
            continue;
        }
        failures.push_back(item->name + ": " + zem_result_text(result));
        if (ends_the_series(result)) break;
    }
    // A code the control took nothing with may be mistyped: it is asked for again next time.
    if (done == 0 && !failures.empty()) forget_access_code(state);
    tui_reread(pane);
    show_failures("Protect", failures);
}
