// SPDX-License-Identifier: Apache-2.0
#include "zem/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zem/zem.h"

namespace {

// The rates of the connection setup's probing.
const std::vector<int> kRates(kZemRates.begin(), kZemRates.end());

// The options a machine of the machines file also gives: given on the command line, they win.
struct MachineOptions {
    // The options belong to the CLI::App, so these pointers are valid only while the app in
    // zem_parse_command_line lives.
    CLI::Option* device = nullptr;
    CLI::Option* baud = nullptr;
    CLI::Option* login = nullptr;
    CLI::Option* log = nullptr;
    CLI::Option* access_code_file = nullptr;
};

// What zem_show_usage prints for each command, filled as the command line is built.
std::vector<std::pair<std::string, std::string>> usage_lines;

// Binds the options to the fields of common, which must outlive the parse. The returned options
// let the caller ask afterwards which of them were really typed.
MachineOptions add_common_options(CLI::App& app, ZemCommon& common) {
    MachineOptions given;
    app.add_option("-m,--machine", common.machine,
                   "the machine of the machines file to use (over ZEM_MACHINE)");
    // transform, unlike check, rewrites the value to the listed spelling: com2 is stored as COM2.
    app.add_option("-P,--port", common.port, "the serial port, COM1 to COM4")
        ->transform(CLI::IsMember({"COM1", "COM2", "COM3", "COM4"}, CLI::ignore_case))
        ->capture_default_str();
    // A validator answers with an empty string to accept and with the message to refuse, so -d ""
    // is turned down during the parse.
    given.device = app.add_option("-d,--device", common.device,
                                  "the device behind the port (over ZEM_COM1..4 and --port)")
                       ->check(CLI::Validator(
                           [](std::string& value) {
                               return value.empty() ? std::string("an empty device names none")
                                                    : std::string();
                           },
                           "DEVICE"));
    // No default is shown in the help, since the rate is found by probing when the option is
    // absent.
    given.baud =
        app.add_option("-b,--baud", common.baud, "the control's rate (found by probing without it)")
            ->check(CLI::IsMember(kRates));
    app.add_flag("-v,--verbose", common.verbose,
                 "name each file done and the device used on standard error; twice (-vv) "
                 "also each telegram's mnemonic and length");
    app.add_flag("-q,--quiet", common.quiet, "no progress line");
    app.add_flag("--keep-case", common.keep_case, "file names keep their small letters");
    app.add_flag("--pack-lines", common.pack_lines,
                 "text sends put several lines into one telegram");
    given.login =
        app.add_option("--login", common.login, "log in with this name instead of the command's");
    // Zero is allowed and means that a failed transfer is not tried again.
    app.add_option("--retries", common.retries,
                   "how often a transfer that failed on the line is tried again")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    given.log = app.add_option(
        "--log", common.log, "append one JSON line per operation to this file (the transfer log)");
    given.access_code_file = app.add_option(
        "--access-code-file", common.access_code_file,
        "read the control's access code from this file (readable by its owner alone)");
    return given;
}

// The "Usage: zem COMMAND ..." line of a command's help.
std::string usage_of(CLI::App& app) {
    // The line is cut out of the full help text, so it follows the options and arguments each
    // command has registered.
    const std::string prefix = "Usage: ";
    std::string help = app.help();
    std::size_t at = help.find(prefix);
    // If the usage is the last line, find gives npos; the length below is then larger than what is
    // left, and substr stops at the end.
    std::size_t end = at == std::string::npos ? at : help.find('\n', at);
    std::string usage = at == std::string::npos
                            ? app.get_name()
                            : help.substr(at + prefix.size(), end - at - prefix.size());
    // rfind with position 0 looks only at the start of the text. A usage without the program's
    // name gets it in front: "get" becomes "zem get".
    if (usage.rfind("zem ", 0) != 0) usage = "zem " + usage;
    return prefix + usage;
}

// The reason, the usage and the hint go out in one call, each on its own line.
void print_usage_error(const std::string& reason, const std::string& usage,
                       const std::string& help_hint) {
    std::fprintf(stderr, "zem: %s\n%s\n%s\n", reason.c_str(), usage.c_str(), help_hint.c_str());
    std::fflush(stderr);
}

}  // namespace

// Creates and registers every command, since CLI11 must know all their options before it parses,
// then points invocation at the one chosen.
ZemParsed zem_parse_command_line(int argc, char** argv, ZemInvocation& invocation) {
    CLI::App app{"zem: commands for a ZEM CNC control on a serial line", "zem"};
    app.set_version_flag("--version", kZemVersionLine);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.get_formatter()->label("Subcommands", "Commands");
    app.footer(
        "Every command opens the port, logs in, does its work, logs out and closes. "
        "Run 'zem COMMAND --help' for a command's arguments; the common options may also "
        "follow the command.");
    // Exactly one command must be given; none at all is a parse error, handled below.
    app.require_subcommand(1);
    app.fallthrough();  // the common options also after the command
    MachineOptions machine_options = add_common_options(app, invocation.common);

    // Filled in step with invocation.commands: index i means the same command in both, which the
    // last loop relies on.
    std::vector<std::pair<CLI::App*, const ZemCommandEntry*>> commands;
    // Both lists are emptied first, so a second parse does not add to the first one's entries.
    usage_lines.clear();
    std::size_t count = 0;
    const ZemCommandEntry* table = zem_command_table(count);
    invocation.commands.clear();
    for (std::size_t i = 0; i < count; ++i) {
        CLI::App* sub = app.add_subcommand(table[i].name, table[i].summary);
        invocation.commands.push_back(table[i].make());
        // The options write into the command object itself. It lives on the heap, so its address
        // holds while the vector grows.
        invocation.commands.back()->add_options(*sub);
        commands.emplace_back(sub, &table[i]);
    }
    std::string main_usage = "Usage: zem [OPTIONS] COMMAND [ARGS]...";
    // The empty name stands for the program as a whole.
    usage_lines.emplace_back("", main_usage);
    // Taken only now, as a usage line is complete only after the command has added its options.
    for (auto& [sub, command] : commands) usage_lines.emplace_back(command->name, usage_of(*sub));

    // The help and version signals derive from ParseError in CLI11, so their handlers must come
    // first or they would be treated as usage errors.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        app.exit(help);
        return ZemParsed::kShown;
    } catch (const CLI::CallForVersion& version) {
        app.exit(version);
        return ZemParsed::kShown;
    } catch (const CLI::ParseError& error) {
        // A command that was recognized before the error gets its own usage line, which helps more
        // than the general one.
        for (auto& [sub, command] : commands) {
            if (sub->parsed()) {
                print_usage_error(error.what(), usage_of(*sub),
                                  std::string("Run 'zem ") + command->name + " --help' for more.");
                return ZemParsed::kUsage;
            }
        }
        std::vector<std::string> left = app.remaining();
        std::string reason = error.what();
        // A leftover word that is not an option is taken for a mistyped command: "zem gte" gives
        // "gte: no such command". With an option in front, CLI11's own message stays.
        if (!left.empty() && !left.front().empty() && left.front()[0] != '-') {
            reason = left.front() + ": no such command";
        }
        print_usage_error(reason, main_usage, "Run 'zem --help' for the commands.");
        return ZemParsed::kUsage;
    }
    ZemGiven& given = invocation.common.given;
    // count() tells a typed option from an untouched field, even if the typed value equals the
    // default; the fields alone could not show that.
    given.device = machine_options.device->count() > 0;
    given.baud = machine_options.baud->count() > 0;
    given.login = machine_options.login->count() > 0;
    given.log = machine_options.log->count() > 0;
    given.access_code_file = machine_options.access_code_file->count() > 0;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (!commands[i].first->parsed()) continue;
        invocation.entry = commands[i].second;
        // This pointer borrows from invocation.commands, so it is valid only as long as that
        // vector keeps the object.
        invocation.command = invocation.commands[i].get();
    }
    return invocation.command ? ZemParsed::kRun : ZemParsed::kUsage;
}

// Depends on zem_parse_command_line having filled usage_lines; before that, or for a name not in
// the list, nothing is printed.
void zem_show_usage(const char* command) {
    for (const auto& [name, usage] : usage_lines) {
        if (name == command) {
            std::fprintf(stderr, "%s\nRun 'zem %s --help' for more.\n", usage.c_str(), command);
            std::fflush(stderr);
            return;
        }
    }
}
