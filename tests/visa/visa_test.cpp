#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "resourcename.h"
#include "simulator.h"
#include "visa.h"

TEST(VisaStatusDesc, StandardTextsAndUnknownStatus)
{
    ViChar desc[256] = {};
    EXPECT_EQ(viStatusDesc(VI_NULL, VI_ERROR_TMO, desc), VI_SUCCESS);
    EXPECT_STREQ(desc, "Timeout expired before operation completed.");
    EXPECT_EQ(viStatusDesc(VI_NULL, VI_ERROR_CONN_LOST, desc), VI_SUCCESS);
    EXPECT_STREQ(desc, "The connection for the given session has been lost.");
    EXPECT_EQ(viStatusDesc(VI_NULL, -1, desc), VI_WARN_UNKNOWN_STATUS);
    EXPECT_EQ(viStatusDesc(VI_NULL, 0x3FFF0001, desc), VI_WARN_UNKNOWN_STATUS);
}

TEST(VisaResourceName, LanInstrumentForms)
{
    struct Case {
        const char* name;
        bool ok;
        const char* host;
        const char* device;
    };
    const Case cases[] = {
        {"TCPIP0::192.168.0.10::inst0::INSTR", true, "192.168.0.10", "inst0"},
        {"tcpip::pulser.lab::instr", true, "pulser.lab", "inst0"},
        {"TCPIP3::10.0.0.1::gpib0,5::INSTR", true, "10.0.0.1", "gpib0,5"},
        {"TCPIP0::10.0.0.1::5025::SOCKET", false, "", ""},
        {"GPIB0::5::INSTR", false, "", ""},
        {"TCPIPx::h::INSTR", false, "", ""},
        {"TCPIP0::::INSTR", false, "", ""},
        {"TCPIP0::h::", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        LanInstrument where;
        ASSERT_EQ(parseresourcename(c.name, where), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(where.host, c.host) << c.name;
            EXPECT_EQ(where.device, c.device) << c.name;
        }
    }
}

namespace {

constexpr char kResource[] = "TCPIP0::127.0.0.1::inst0::INSTR";

ViStatus write(ViSession vi, const std::string& text)
{
    ViUInt32 count = 0;
    return viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &count);
}

class Visa : public ::testing::Test {
protected:
    void use(const SimulatedPulser& sim)
    {
        ASSERT_TRUE(sim.ready());
        setenv("VISA_VXI11_PORT", std::to_string(sim.port()).c_str(), 1);
    }
    void TearDown() override { unsetenv("VISA_VXI11_PORT"); }
};

} // namespace

TEST_F(Visa, WritesReachTheInstrumentByteExact)
{
    SimulatedPulser sim;
    use(sim);
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, kResource, 0, 0, &vi), VI_SUCCESS);
    const std::string big(3000, 'x'); // more than the instrument takes in one piece
    EXPECT_EQ(write(vi, "SOURce2:PULSe:DELay 0.000000ns"), VI_SUCCESS);
    EXPECT_EQ(write(vi, std::string("a\0b\r\n", 5)), VI_SUCCESS);
    ViUInt32 count = 0;
    EXPECT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>(big.data()), 3000, &count), VI_SUCCESS);
    EXPECT_EQ(count, 3000u);
    // Closing the manager closes the instrument session with it.
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    EXPECT_EQ(write(vi, "late"), VI_ERROR_INV_SESSION);
    EXPECT_EQ(viClose(vi), VI_ERROR_INV_OBJECT);
    const auto writes = sim.writes();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0], "SOURce2:PULSe:DELay 0.000000ns");
    EXPECT_EQ(writes[1], std::string("a\0b\r\n", 5));
    EXPECT_EQ(writes[2] + writes[3] + writes[4], big);
}

TEST_F(Visa, RefusedOpens)
{
    ViSession rm = VI_NULL, vi = 77;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(viOpen(rm, "GPIB0::5::INSTR", 0, 0, &vi), VI_ERROR_INV_RSRC_NAME);
    EXPECT_EQ(vi, VI_NULL);
    EXPECT_EQ(viOpen(rm + 1000, kResource, 0, 0, &vi), VI_ERROR_INV_SESSION);
    {
        SimulatedPulser sim({"--refuse-link"});
        use(sim);
        EXPECT_EQ(viOpen(rm, kResource, 0, 0, &vi), VI_ERROR_RSRC_NFOUND);
    }
    // Nothing listens on the port of the simulator that has just gone.
    EXPECT_EQ(viOpen(rm, kResource, 0, 0, &vi), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

TEST_F(Visa, InstrumentFaultsComeBackAsStatusesWithinTheTimeOut)
{
    struct Case {
        std::vector<std::string> faults;
        ViStatus second;
    };
    const Case cases[] = {
        {{"--device-error", "17", "--after", "1"}, VI_ERROR_IO},
        {{"--device-error", "15", "--after", "1"}, VI_ERROR_TMO},
        {{"--device-error", "11", "--after", "1"}, VI_ERROR_RSRC_LOCKED},
        {{"--hang", "--after", "1"}, VI_ERROR_TMO},
        {{"--drop", "--after", "1"}, VI_ERROR_CONN_LOST},
    };
    for (const auto& c : cases) {
        SimulatedPulser sim(c.faults);
        use(sim);
        ViSession rm = VI_NULL, vi = VI_NULL;
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        ASSERT_EQ(viOpen(rm, kResource, 0, 0, &vi), VI_SUCCESS);
        EXPECT_EQ(write(vi, "first"), VI_SUCCESS) << c.faults[0];
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(write(vi, "second"), c.second) << c.faults[0];
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << c.faults[0];
        viClose(rm);
        EXPECT_EQ(sim.writes(), std::vector<std::string>{"first"}) << c.faults[0];
    }
}
