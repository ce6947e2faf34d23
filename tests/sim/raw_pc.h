// SPDX-License-Identifier: Apache-2.0
// The PC's side of the block procedure written out byte by byte, for the simulator's own tests:
// it opens the simulator's pseudo-terminal raw at a given rate and runs one request and reply
// at a time. It is an independent second implementation of the framing, so the simulator is
// checked against the wire bytes rather than against itself.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A telegram from its mnemonic and text fields, each field followed by its zero byte; `prefix`
// bytes go between the mnemonic and the fields (the selector and value of C_FA).
inline Bytes telegram(const std::string& mnemonic, const std::vector<std::string>& fields = {},
                      const Bytes& prefix = {}) {
    Bytes t = bytes_of(mnemonic);
    t.insert(t.end(), prefix.begin(), prefix.end());
    for (const std::string& f : fields) {
        t.insert(t.end(), f.begin(), f.end());
        t.push_back(0);
    }
    return t;
}

inline Bytes error_reply(std::uint8_t code) {
    return Bytes{'T', '_', 'E', 'R', 1, code};
}
inline Bytes ok_reply() {
    return bytes_of("T_OK");
}

class RawPc {
   public:
    static constexpr std::uint8_t kEtx = 0x03, kEot = 0x04, kEnq = 0x05, kDle = 0x10, kNak = 0x15,
                                  kStx = 0x02;
    static constexpr int kWaitMs = 2000;

    explicit RawPc(const std::string& device, speed_t speed = B9600) {
        fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(fd_, 0) << "cannot open " << device;
        set_speed(speed);
    }
    // Takes over a descriptor that is already connected (a socket to the simulator's line).
    static RawPc adopt(int fd) { return RawPc(fd); }
    RawPc(RawPc&& other) noexcept : unsolicited(std::move(other.unsolicited)), fd_(other.fd_) {
        other.fd_ = -1;
    }
    ~RawPc() { close(); }
    RawPc(const RawPc&) = delete;
    RawPc& operator=(const RawPc&) = delete;

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Raw mode at `speed`, 8 data bits, no parity, 1 stop bit.
    void set_speed(speed_t speed) {
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        t.c_cflag =
            (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB)) | CS8 | CLOCAL | CREAD;
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        tcsetattr(fd_, TCSANOW, &t);
    }

    void write(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    // Up to `count` bytes, waiting at most `timeout_ms` in all.
    Bytes read(std::size_t count, int timeout_ms = kWaitMs) {
        Bytes out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            pollfd pfd{fd_, POLLIN, 0};
            if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0) break;
            std::uint8_t b[256];
            ssize_t n = ::read(fd_, b, count - out.size());
            if (n <= 0) break;
            out.insert(out.end(), b, b + n);
        }
        return out;
    }

    // Sends `request` and returns the control's reply. A NAK is answered by sending the block
    // again; an ENQ in answer to the PC's ENQ (the control wants to send) is given way to: the
    // control's telegram lands in `unsolicited` and the request is sent again.
    Bytes transact(const Bytes& request) {
        if (!send(request)) return {};
        return receive();
    }

    bool send(const Bytes& request) {
        for (int conflicts = 0; conflicts < 3; ++conflicts) {
            write({kEnq});
            Bytes answer = read(1);
            if (answer == Bytes{kEnq}) {
                unsolicited.push_back(accept());
                continue;
            }
            append(answer, read(1));
            if (answer != Bytes{kDle, '0'}) {
                ADD_FAILURE() << "no DLE '0' for ENQ";
                return false;
            }
            for (int attempt = 0; attempt < 3; ++attempt) {
                write(frame(request));
                Bytes ack = read(1);
                if (ack == Bytes{kNak}) continue;
                append(ack, read(1));
                if (ack != Bytes{kDle, '1'}) {
                    ADD_FAILURE() << "block not acknowledged";
                    return false;
                }
                write({kEot});
                return true;
            }
            ADD_FAILURE() << "block refused three times";
            return false;
        }
        ADD_FAILURE() << "three conflicts in a row";
        return false;
    }

    // Waits for the control's ENQ and takes its telegram.
    Bytes receive() {
        if (read(1) != Bytes{kEnq}) {
            ADD_FAILURE() << "no ENQ from the control";
            return {};
        }
        return accept();
    }

    // The control's ENQ has come: answers DLE '0' and takes the block.
    Bytes accept() {
        write({kDle, '0'});
        if (read(2) != Bytes{kDle, kStx}) {
            ADD_FAILURE() << "no DLE STX";
            return {};
        }
        Bytes data;
        std::uint8_t bcc = 0;
        while (true) {
            Bytes b = read(1);
            if (b.empty()) {
                ADD_FAILURE() << "block broke off";
                return {};
            }
            if (b[0] == kDle) {
                Bytes second = read(1);
                if (second.empty()) return {};
                if (second[0] == kEtx) break;
                b[0] = second[0];
            }
            data.push_back(b[0]);
            bcc = static_cast<std::uint8_t>(bcc ^ b[0]);
        }
        bcc ^= kEtx;
        Bytes check = read(1);
        EXPECT_EQ(check, Bytes{bcc}) << "block check character";
        write({kDle, '1'});
        EXPECT_EQ(read(1), Bytes{kEot});
        return data;
    }

    static Bytes frame(const Bytes& telegram) {
        Bytes f{kDle, kStx};
        std::uint8_t bcc = kEtx;
        for (std::uint8_t b : telegram) {
            f.push_back(b);
            if (b == kDle) f.push_back(kDle);
            bcc = static_cast<std::uint8_t>(bcc ^ b);
        }
        f.insert(f.end(), {kDle, kEtx, bcc});
        return f;
    }

    std::vector<Bytes> unsolicited;

   private:
    explicit RawPc(int fd) : fd_(fd) {}
    static void append(Bytes& to, const Bytes& more) {
        to.insert(to.end(), more.begin(), more.end());
    }

    int fd_ = -1;
};
