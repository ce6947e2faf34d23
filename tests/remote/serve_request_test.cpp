// Requests of the control handed over whole: each name is taken within the telegram, and the
// requests this does not serve are left to the caller.
#include <cstring>

#include "link/errors.h"
#include "remote/serve_request.h"
#include "tests/remote/served_fixture.h"

namespace {

class ServedRequests : public ServedOnTheLine {
   protected:
    std::uint16_t serve(const std::string& telegram) {
        control.received.clear();
        return cmd_serve_request(reinterpret_cast<const std::uint8_t*>(telegram.data()),
                                 static_cast<std::uint16_t>(telegram.size()));
    }
};

TEST_F(ServedRequests, NamesMustEndWithinTheTelegram) {
    write("served/A.H", "a");
    const std::string name80(80, 'N');
    for (const std::string& request :
         {std::string("C_DDA"), std::string("C_DMA"), std::string("C_FDA.H"), std::string("C_DCA"),
          std::string("R_FIA.H"), std::string("C_FRA.H\0B.H", 11), std::string("C_FCA.H\0B.H", 11),
          std::string("C_FR"), std::string("C_FA\x03\x01", 6),
          std::string("C_FA\x03\x01"
                      "A.H",
                      9),
          "C_FD" + name80 + '\0', std::string("C_FR", 4) + name80 + '\0' + "B.H" + '\0'}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(serve(request), kCtlBadFileName);
        EXPECT_EQ(control.received, (std::vector<Bytes>{t_er(31)}));
    }
    EXPECT_EQ(read("served/A.H"), "a");
}

TEST_F(ServedRequests, AnswersAndTheirResults) {
    write("served/A.H", "a");
    struct Case {
        std::string request;
        Bytes answer;
        std::uint16_t result;
    } cases[] = {
        {std::string("C_DMNEW\0", 8), kTok, 0},
        {std::string("C_DMNEW\0", 8), t_er(36), 36},  // the code sent is the code returned
        {std::string("C_DDNEW\0", 8), kTok, 0},
        {std::string("C_DDNEW\0", 8), t_er(55), 55},
        {std::string("C_FRA.H\0B.H\0", 12), kTok, 0},
        {std::string("C_FCB.H\0C.H\0", 12), kTok, 0},
        {std::string("C_FCB.H\0C.H\0", 12), t_er(34), 34},
        {std::string("C_FCX.H\0D.H\0", 12), t_er(33), 33},
        {std::string("C_FA\x03\x01"
                     "C.H\0",
                     10),
         kTok, 0},
        {std::string("C_FDC.H\0", 8), t_er(36), 36},
        {std::string("C_FA\x03\x00"
                     "C.H\0"
                     "1234\0",
                     15),
         kTok, 0},
        {std::string("C_FDC.H\0", 8), kTok, 0},
        {std::string("C_FA\x03\x01"
                     "C.H\0",
                     10),
         t_er(32), 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(serve(c.request), c.result);
        EXPECT_EQ(control.received, (std::vector<Bytes>{c.answer}));
    }
    EXPECT_EQ(read("served/B.H"), "a");
    EXPECT_FALSE(exists("served/C.H"));
}

TEST_F(ServedRequests, OtherRequestsAreLeftToTheCaller) {
    for (const std::string& request :
         {std::string("R_FL\\A.H\0", 9), std::string("T_OK"), std::string("C_"), std::string()}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(serve(request), kLinkUnknownTelegram);
        EXPECT_TRUE(device.sent.empty());
    }
}

}  // namespace
