// SPDX-License-Identifier: Apache-2.0
// Trying a transfer again after the line failed: the whole operation (a get, a put, a dump, one
// file of a backup or a restore) is run again from its start on a connection opened and logged
// in again, up to --retries times. Only what zem_worth_retry names is tried again (no answer,
// a block refused three times, a broken series, a size that does not match the listing): a
// refusal by the control, a local failure and a stop end it at once.
//
// Thread rules: the thread that runs the command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zem/listing.h"
#include "zem/run.h"

// Runs `attempt` once, and again after each failure worth a retry while retries are left
// (run.common().retries): before each further attempt the connection is opened again
// (ZemRun::reconnect), and "zem: <command>: <item>: <reason>; trying again (N of M)" goes to
// standard error. `attempt` must start from nothing each time (a fetch writes a new temporary
// file, a send replaces the half file on the control). Returns the last attempt's result.
// Errors: those of `attempt`; the reconnection's own failure when the connection could not
// be opened again (itself retried while it is a failure of the line and retries are left).
std::uint16_t zem_retry(ZemRun& run, const std::string& item,
                        const std::function<std::uint16_t()>& attempt);

// The same with a callback that hears of each retry (`number` from 1, the result that caused
// it), for a command that names retries in its own output too.
std::uint16_t zem_retry(ZemRun& run, const std::string& item,
                        const std::function<std::uint16_t()>& attempt,
                        const std::function<void(int number, std::uint16_t cause)>& on_retry);

// zem_list_control_directory, tried again as above while it fails on the line: a transfer
// checks its size against this listing, so one damaged on the line must not leave it unchecked.
std::uint16_t zem_list_retried(ZemRun& run, const std::string& item, const std::string& directory,
                               std::vector<ZemEntry>& entries);
// The same with the directory read once (zem_list_control_directory_once).
std::uint16_t zem_list_retried_once(ZemRun& run, const std::string& item,
                                    const std::string& directory, std::vector<ZemEntry>& entries);
