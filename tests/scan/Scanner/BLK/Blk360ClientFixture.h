#pragma once
// Tests of the BLK360 client on the simulated device: a client made on a given configuration, and
// the check that it leaves no library thread or handle behind.

#include "platform/blk360/Blk360Sim.h"
#include "scan/Scanner/BLK/Blk360Import.h"
#include "support/LogCapture.h"
#include "support/StreamCapture.h"

#include <memory>

namespace Noxa {
namespace Test {

class Blk360ClientTest : public ::testing::Test
{
protected:
    void SetUp() override { Blk360::Simulator::reset(); }
    void TearDown() override
    {
        client.reset();
        EXPECT_EQ(Blk360::Simulator::live_thread_count(), 0);
        EXPECT_EQ(Blk360::Simulator::live_handle_count(), 0u)
            << ::testing::PrintToString(Blk360::Simulator::live_handle_kinds());
        Blk360::Simulator::reset();
    }

    // A client on `config`, connected unless asked otherwise.
    Blk360Import& make(const Blk360::Config& config = Blk360::quick_config(), bool connect = true)
    {
        Blk360::Simulator::install_config(config);
        ConsoleCapture quiet;
        client = std::make_shared<Blk360Import>();
        if (connect)
            EXPECT_TRUE(client->connect()) << quiet.err();
        return *client;
    }

    // The client's measurement of `scanId`.
    Blk360Import::MeasurementInfo measurement(uint64_t scanId)
    {
        ConsoleCapture quiet;
        std::vector<Blk360Import::MeasurementInfo> all;
        EXPECT_TRUE(client->getMeasurements(all));
        for (const auto& m : all)
            if (m.scanId == scanId)
                return m;
        ADD_FAILURE() << "no measurement " << scanId;
        return Blk360Import::MeasurementInfo{};
    }

    Blk360ImportPtr client;
};

} // namespace Test
} // namespace Noxa
