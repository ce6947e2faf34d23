#include "zem/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tool/login.h"
#include "zem/zem.h"

namespace {

// The rates of the connection setup's probing.
const std::vector<int> kRates = {110,  150,  300,   600,   1200,  2400,
                                 4800, 9600, 19200, 38400, 57600, 115200};

// What zem_show_usage prints for each command, filled as the command line is built.
std::vector<std::pair<std::string, std::string>> usage_lines;

struct CommandEntry {
    ZemCommand command;
    const char* summary;
    void (*add)(CLI::App& app, ZemArgs& args);
};

void add_ls(CLI::App& app, ZemArgs& args) {
    app.add_option("DIR", args.first,
                   "a directory of the control to list (the current one without it)");
    app.add_flag("--json", args.json, "one JSON object per line, for scripts");
}

void add_two_names(CLI::App& app, ZemArgs& args) {
    app.add_option("OLD", args.first, "the control's file")->required();
    app.add_option("NEW", args.second, "the new name (mv) or the name of the copy (cp)")
        ->required();
}

void add_directory(CLI::App& app, ZemArgs& args) {
    app.add_option("DIR", args.first, "a directory of the control, such as NC:\\OLD")->required();
}

void add_get(CLI::App& app, ZemArgs& args) {
    app.add_option("REMOTE", args.first, "the control's file, such as PLC:\\CYCLE.SYS")->required();
    app.add_option("LOCAL", args.second,
                   "the local file or directory (default: the file's name, here)");
    app.add_flag("-t,--text", args.text, "the control's lines as a text file with LF line ends");
    app.add_flag("-f,--force", args.force, "replace a local file of that name");
}

void add_put(CLI::App& app, ZemArgs& args) {
    app.add_option("LOCAL", args.first, "the local file")->required();
    app.add_option("REMOTE", args.second,
                   "the control's name for it, or a directory ending in \\ or : (default: "
                   "the file's name)");
    app.add_flag("-t,--text", args.text, "send the file's lines as text");
}

void add_backup(CLI::App& app, ZemArgs& args) {
    app.add_option("DIR", args.first, "the local directory the backup goes into")->required();
    app.add_option("--drive", args.drives,
                   "a drive of the control to back up besides its current one (repeatable)");
    app.add_flag("-f,--force", args.force, "replace local files of the same names");
}

void add_serve(CLI::App& app, ZemArgs& args) {
    app.add_option("DIR", args.first, "the local directory the control may use")->required();
    app.add_option("--drive", args.drive_letter, "the drive letter DIR is to the control")
        ->capture_default_str();
}

void add_rm(CLI::App& app, ZemArgs& args) {
    app.add_option("REMOTE", args.names, "files on the control, such as PLC:\\CYCLE.SYS")
        ->required();
}

void add_protection(CLI::App& app, ZemArgs& args) {
    app.add_option("NAME", args.names, "files on the control")->required();
}

void add_dump(CLI::App& app, ZemArgs& args) {
    app.add_option("FILE", args.first, "the image file: .png, .pcx, .tif or .tiff")->required();
    app.add_flag("-f,--force", args.force, "replace a file of that name");
    app.add_option("--selector", args.selector, "the screen selector sent to the control")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    app.add_option("--mono", args.mono,
                   "a monochrome picture of WIDTHxHEIGHT pixels (the width a multiple of 8) "
                   "instead of the colour screen");
    app.add_option("--dpi", args.dpi, "the resolution of a monochrome picture")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
}

void add_dnc(CLI::App& app, ZemArgs& args) {
    app.add_option("FILE", args.first, "the NC program, a text file")->required();
}

void add_nothing(CLI::App&, ZemArgs&) {}

void add_info(CLI::App& app, ZemArgs& args) {
    app.add_option("TYPE", args.info_type, "the kind of information: 1 to 7, or 10")
        ->required()
        ->check(CLI::IsMember({1, 2, 3, 4, 5, 6, 7, 10}));
}

void add_msg(CLI::App& app, ZemArgs& args) {
    app.add_option("TEXT", args.first, "the message, at most 127 characters")->required();
}

const CommandEntry kCommands[] = {
    {{"ls", kToolFileSystemLogin, kToolFileLogin, nullptr, zem_run_ls, false},
     "list a directory of the control: name, size, modification time, attributes",
     add_ls},
    {{"df", kToolFileSystemLogin, kToolFileLogin, nullptr, zem_run_df, false},
     "show the control's drive information: free bytes, current directory, attribute names",
     add_nothing},
    {{"get", kToolFileSystemLogin, kToolFileLogin, zem_prepare_get, zem_run_get, false},
     "fetch a file from the control",
     add_get},
    {{"put", kToolFileSystemLogin, kToolFileLogin, zem_prepare_put, zem_run_put, false},
     "send a file to the control",
     add_put},
    {{"backup", kToolFileSystemLogin, kToolFileLogin, zem_prepare_backup, zem_run_backup, false},
     "fetch every file of the control's drives into a local directory, with a manifest",
     add_backup},
    {{"serve", kToolFileSystemLogin, kToolFileLogin, zem_prepare_serve, zem_run_serve, true},
     "serve the control's requests from a local directory until Ctrl-C",
     add_serve},
    {{"rm", kToolFileSystemLogin, kToolFileLogin, nullptr, zem_run_rm, false},
     "delete files on the control",
     add_rm},
    {{"mv", kToolFileSystemLogin, kToolFileLogin, nullptr, zem_run_mv, false},
     "rename a file on the control",
     add_two_names},
    {{"cp", kToolFileSystemLogin, kToolFileLogin, nullptr, zem_run_cp, false},
     "copy a file within the control",
     add_two_names},
    {{"mkdir", kToolFileSystemLogin, kToolFileLogin, nullptr, zem_run_mkdir, false},
     "make a directory on the control",
     add_directory},
    {{"rmdir", kToolFileSystemLogin, kToolFileLogin, nullptr, zem_run_rmdir, false},
     "remove an empty directory of the control",
     add_directory},
    {{"protect", kToolFileSystemLogin, kToolFileLogin, zem_prepare_protection, zem_run_protect,
      false},
     "protect files on the control against writing and deletion (needs ZEM_ACCESS_CODE)",
     add_protection},
    {{"unprotect", kToolFileSystemLogin, kToolFileLogin, zem_prepare_protection, zem_run_unprotect,
      false},
     "lift the write protection of files on the control (needs ZEM_ACCESS_CODE)",
     add_protection},
    {{"dump", kZemLoginScreen, nullptr, zem_prepare_dump, zem_run_dump, false},
     "save a picture of the control's screen as PNG, PCX or TIFF",
     add_dump},
    {{"dnc", kZemLoginDnc, nullptr, zem_prepare_dnc, zem_run_dnc, false},
     "feed an NC program to the control line by line",
     add_dnc},
    {{"status", kZemLoginData, nullptr, nullptr, zem_run_status, false},
     "show the control's status word and status bytes",
     add_nothing},
    {{"info", kZemLoginData, nullptr, nullptr, zem_run_info, false},
     "ask the control for one kind of information",
     add_info},
    {{"msg", kZemLoginData, nullptr, zem_prepare_msg, zem_run_msg, false},
     "send the control a text message and wait for its acknowledgement",
     add_msg},
    {{"watch", kZemLoginMonitor, nullptr, nullptr, zem_run_watch, true},
     "show the control's own telegrams and messages as they come, until Ctrl-C",
     add_nothing},
};

void add_common_options(CLI::App& app, ZemCommon& common) {
    app.add_option("-P,--port", common.port, "the serial port, COM1 to COM4")
        ->transform(CLI::IsMember({"COM1", "COM2", "COM3", "COM4"}, CLI::ignore_case))
        ->capture_default_str();
    app.add_option("-d,--device", common.device,
                   "the device behind the port (over ZEM_COM1..4 and --port)");
    app.add_option("-b,--baud", common.baud, "the control's rate (found by probing without it)")
        ->check(CLI::IsMember(kRates));
    app.add_flag("-v,--verbose", common.verbose,
                 "show each telegram's mnemonic and length on standard error");
    app.add_flag("-q,--quiet", common.quiet, "no progress line");
    app.add_flag("--keep-case", common.keep_case, "file names keep their small letters");
    app.add_flag("--pack-lines", common.pack_lines,
                 "text sends put several lines into one telegram");
    app.add_option("--login", common.login, "log in with this name instead of the command's");
}

// The "Usage: zem COMMAND ..." line of a command's help.
std::string usage_of(CLI::App& app) {
    const std::string prefix = "Usage: ";
    std::string help = app.help();
    std::size_t at = help.find(prefix);
    std::size_t end = at == std::string::npos ? at : help.find('\n', at);
    std::string usage = at == std::string::npos
                            ? app.get_name()
                            : help.substr(at + prefix.size(), end - at - prefix.size());
    if (usage.rfind("zem ", 0) != 0) usage = "zem " + usage;
    return prefix + usage;
}

void print_usage_error(const std::string& reason, const std::string& usage,
                       const std::string& help_hint) {
    std::fprintf(stderr, "zem: %s\n%s\n%s\n", reason.c_str(), usage.c_str(), help_hint.c_str());
    std::fflush(stderr);
}

}  // namespace

ZemParsed zem_parse_command_line(int argc, char** argv, ZemInvocation& invocation) {
    CLI::App app{"zem: commands for a ZEM CNC control on a serial line", "zem"};
    app.set_version_flag("--version", kZemVersionLine);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.get_formatter()->label("Subcommands", "Commands");
    app.footer(
        "Every command opens the port, logs in, does its work, logs out and closes. "
        "Run 'zem COMMAND --help' for a command's arguments; the common options may also "
        "follow the command.");
    app.require_subcommand(1);
    app.fallthrough();  // the common options also after the command
    add_common_options(app, invocation.common);

    std::vector<std::pair<CLI::App*, const ZemCommand*>> commands;
    usage_lines.clear();
    for (const CommandEntry& entry : kCommands) {
        CLI::App* sub = app.add_subcommand(entry.command.name, entry.summary);
        entry.add(*sub, invocation.args);
        commands.emplace_back(sub, &entry.command);
    }
    std::string main_usage = "Usage: zem [OPTIONS] COMMAND [ARGS]...";
    usage_lines.emplace_back("", main_usage);
    for (auto& [sub, command] : commands) usage_lines.emplace_back(command->name, usage_of(*sub));

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        app.exit(help);
        return ZemParsed::kShown;
    } catch (const CLI::CallForVersion& version) {
        app.exit(version);
        return ZemParsed::kShown;
    } catch (const CLI::ParseError& error) {
        for (auto& [sub, command] : commands) {
            if (sub->parsed()) {
                print_usage_error(error.what(), usage_of(*sub),
                                  std::string("Run 'zem ") + command->name + " --help' for more.");
                return ZemParsed::kUsage;
            }
        }
        std::vector<std::string> left = app.remaining();
        std::string reason = error.what();
        if (!left.empty() && !left.front().empty() && left.front()[0] != '-') {
            reason = left.front() + ": no such command";
        }
        print_usage_error(reason, main_usage, "Run 'zem --help' for the commands.");
        return ZemParsed::kUsage;
    }
    for (auto& [sub, command] : commands) {
        if (sub->parsed()) invocation.command = command;
    }
    return invocation.command ? ZemParsed::kRun : ZemParsed::kUsage;
}

void zem_show_usage(const char* command) {
    for (const auto& [name, usage] : usage_lines) {
        if (name == command) {
            std::fprintf(stderr, "%s\nRun 'zem %s --help' for more.\n", usage.c_str(), command);
            std::fflush(stderr);
            return;
        }
    }
}
