#pragma once
// Sessions on the simulated instrument, for the VISA library's tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "simulator.h"
#include "visa.h"

inline constexpr char kResource[] = "TCPIP0::127.0.0.1::inst0::INSTR";

inline ViStatus write(ViSession vi, const std::string& text)
{
    ViUInt32 count = 0;
    return viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &count);
}

// One message read, with the status it came with.
inline std::string read(ViSession vi, ViStatus& st, ViUInt32 most = 256)
{
    unsigned char answer[256] = {};
    ViUInt32 got = 0;
    st = viRead(vi, answer, most < 256 ? most : 256, &got);
    return std::string(reinterpret_cast<char*>(answer), got);
}

class Visa : public ::testing::Test {
protected:
    void use(const SimulatedPulser& sim)
    {
        ASSERT_TRUE(sim.ready());
        setenv("VISA_VXI11_PORT", std::to_string(sim.port()).c_str(), 1);
    }
    // A resource manager and an instrument session on the simulator.
    void open(const SimulatedPulser& sim, ViSession& rm, ViSession& vi)
    {
        use(sim);
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        ASSERT_EQ(viOpen(rm, kResource, 0, 0, &vi), VI_SUCCESS);
    }
    void TearDown() override { unsetenv("VISA_VXI11_PORT"); }
};
