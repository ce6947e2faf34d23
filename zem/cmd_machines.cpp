// SPDX-License-Identifier: Apache-2.0
// The machines of the machines files, one line each (or JSON for scripts): what -m NAME
// would use. Nothing is opened.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "zem/commands.h"
#include "zem/machines.h"
#include "zem/run.h"

namespace {

// Reads the whole list of machines before printing any entry, so a list that cannot be read gives
// kZemBadSettings and no partial output. Option parsing sets json_ first; run() then fills
// machines_ and prints it in the order read, through json_of() for scripts or as a table with the
// drives joined().
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    // The comma goes in only once text holds something: "A" and "C" give "A,C", no items give "".
    for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}

nlohmann::ordered_json json_of(const ZemMachine& machine) {
    // A default-made JSON value is null, so an unset text keeps its key and every object has the
    // same keys.
    auto text_or_null = [](const std::string& text) {
        return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
    };
    nlohmann::ordered_json entry;
    entry["name"] = machine.name;
    entry["file"] = machine.file;
    entry["device"] = machine.device;
    entry["baud"] =
        machine.baud == 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(machine.baud);
    entry["drives"] = machine.drives;
    entry["login"] = text_or_null(machine.login);
    // Where the access code lies, never the code itself.
    entry["access-code-file"] = text_or_null(machine.access_code_file);
    entry["serve"] = text_or_null(machine.serve);
    entry["log"] = text_or_null(machine.log);
    return entry;
}

class MachinesCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        // CLI11 keeps a reference to json_, so this object must outlive the parsing.
        app.add_flag("--json", json_, "one JSON array of the machines, for scripts");
    }
    ZemConnection connection() const override { return ZemConnection::kNone; }
    std::uint16_t run(ZemRun& run) override {
        std::string problem;
        if (!zem_read_machines(machines_, problem)) {
            run.report_text(problem);
            return kZemBadSettings;
        }
        if (json_) {
            // Made an array explicitly: with no machines it prints [], where a default value would
            // print null.
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const ZemMachine& machine : machines_) list.push_back(json_of(machine));
            // With replace, bytes that are not UTF-8 come out as U+FFFD; the default handler would
            // throw.
            std::printf(
                "%s\n",
                list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
            return 0;
        }
        for (const ZemMachine& machine : machines_) {
            std::string rate = machine.baud == 0 ? "probe" : std::to_string(machine.baud);
            // The widths are minimums: a longer name shifts its row and is not cut.
            std::printf("%-12s %-40s %6s %-10s %s\n", machine.name.c_str(), machine.device.c_str(),
                        rate.c_str(), machine.drives.empty() ? "-" : joined(machine.drives).c_str(),
                        machine.serve.empty() ? "-" : machine.serve.c_str());
        }
        return 0;
    }

   private:
    bool json_ = false;
    std::vector<ZemMachine> machines_;
};

}  // namespace

std::unique_ptr<ZemCommand> zem_new_machines() {
    return std::make_unique<MachinesCommand>();
}
