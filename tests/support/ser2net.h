// SPDX-License-Identifier: Apache-2.0
// ser2net, the serial-to-network server from Debian (package ser2net), for end-to-end tests:
// it serves one serial device (the simulator's pseudo-terminal) on a free loopback port,
// raw TCP or Telnet with RFC 2217, with a configuration file of its own in a scratch
// directory. It runs in the foreground and is stopped by its process id (SIGTERM, then
// SIGKILL after a bound) when the object goes, or when the test process ends.
//
//     SimControl sim({"--baud", "19200"}, root.path());
//     Ser2net server(sim.device(), Ser2net::Kind::kRfc2217);
//     setenv("ZEM_COM1", server.url().c_str(), 1);    // rfc2217://127.0.0.1:<port>
#pragma once

#include <sys/types.h>

#include <string>

#include "testkit/scratch_directory.h"

class Ser2net {
   public:
    enum class Kind { kRaw, kRfc2217 };

    // Starts ser2net on `device` with the port's settings at connect `line` (ser2net's form,
    // 9600n81), and waits (at most 5 s) until its port listens. Throws std::runtime_error when
    // it does not start; the message then holds what it printed.
    Ser2net(const std::string& device, Kind kind, const std::string& line = "9600n81");
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // socket://127.0.0.1:<port> or rfc2217://127.0.0.1:<port>.
    std::string url() const;
    // Its configuration file, and what it printed.
    const std::string& config_path() const { return config_path_; }
    std::string output() const;

    // Ends it by its process id; returns once it has gone.
    void stop();

   private:
    bool start_on(int port, const std::string& device, const std::string& line);

    ScratchDirectory scratch_{"ser2net-test"};
    Kind kind_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::string config_path_;
    std::string output_path_;
};
