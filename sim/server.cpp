#include "sim/server.h"

#include <vector>

#include "link/errors.h"
#include "link/link.h"

namespace {

// How long --once waits for the PC to close the line after its logout.
constexpr int kOnceLingerMs = 5000;

// The telegram the control sends on its own in a conflict: a status report with no bits set.
const std::uint8_t kOwnStatusTelegram[] = {'M', '_', 'S', 'C', 0, 0, 0, 0};

class Server {
   public:
    explicit Server(ServerParts parts) : p_(parts) {}

    int run(bool once) {
        bool enq_waiting = false;
        while (!p_.line.stopped()) {
            if (!enq_waiting && !wait_for_enq()) break;
            enq_waiting = false;
            std::size_t length = 0;
            std::uint16_t result = take_request(length);
            if (result == kBlockStopped) break;
            if (result == kConflictHandled) continue;
            std::vector<std::uint8_t> reply;
            if (result == kLinkOk) {
                std::vector<std::uint8_t> view = ControlSession::log_view(buffer_, length);
                p_.log.telegram(LogDirection::kPcToControl, view.data(), view.size());
                p_.session.handle(buffer_, length, reply);
            } else {
                p_.log.error("receive", result);
                // An acknowledged block that was too large still wants an answer.
                if (result == kLinkBlockTooLarge) control_reply_error(reply, kCtlParameterError);
            }
            if (!reply.empty()) enq_waiting = answer(reply);
            if (once && p_.session.logged_out()) {
                p_.line.linger_until_closed(kOnceLingerMs);
                break;
            }
        }
        return p_.line.failed() ? 1 : 0;
    }

   private:
    static constexpr std::uint16_t kConflictHandled = 0xfffe;

    bool wait_for_enq() {
        while (true) {
            std::uint8_t b = 0;
            if (p_.line.get(b, -1) != LineRead::kByte) return false;
            // Anything else is noise, or the rest of an exchange that broke off.
            if (b == kLinkEnq) return true;
        }
    }

    // Takes the PC's block after its ENQ; in a conflict the control first sends its own.
    std::uint16_t take_request(std::size_t& length) {
        // While a login is active the control may want to report something at the very
        // moment the PC asks for the line; at most once per request.
        if (p_.session.logged_in() && !conflict_done_ && p_.faults.conflict()) {
            conflict_done_ = true;
            p_.log.fault("conflict");
            p_.log.telegram(LogDirection::kControlToPc, kOwnStatusTelegram,
                            sizeof kOwnStatusTelegram);
            std::uint16_t sent = p_.link.send(kOwnStatusTelegram, sizeof kOwnStatusTelegram,
                                              BlockLink::Start::kAnsweringEnq);
            if (sent == kBlockStopped) return kBlockStopped;
            // The PC gave way and will ask again; or it insists, and its block follows now.
            if (sent != kLinkConflict) {
                if (sent != kLinkOk) p_.log.error("send", sent);
                return kConflictHandled;
            }
        }
        std::uint16_t result = p_.link.receive(buffer_, sizeof buffer_, length);
        if (result != kBlockStopped) conflict_done_ = false;
        return result;
    }

    // Sends the answer; true when the PC's ENQ crossed it and the PC's block comes next.
    bool answer(const std::vector<std::uint8_t>& reply) {
        if (int delay = p_.faults.delay_ms(); delay > 0) {
            p_.log.fault("delay " + std::to_string(delay) + "ms");
            if (!p_.line.pause(delay)) return false;
        }
        p_.log.telegram(LogDirection::kControlToPc, reply.data(), reply.size());
        std::uint16_t sent = p_.link.send(reply.data(), reply.size());
        if (sent == kLinkOk || sent == kBlockStopped) return false;
        p_.log.error("send", sent);
        return sent == kLinkConflict;
    }

    ServerParts p_;
    std::uint8_t buffer_[kLinkBufferSize] = {};
    bool conflict_done_ = false;
};

}  // namespace

int sim_serve(ServerParts parts, bool once) {
    return Server(parts).run(once);
}
