// The BLK360 stand-in's API object, producer thread and handles.

#include "Blk360Sim.h"

#include <future>
#include <thread>

using namespace Noxa::Blk360;
using namespace Noxa::Blk360::Test;

namespace {

// Adds nothing to DeviceTest. Most tests here create and release API objects by hand or at chosen
// moments, because that is what they check.
class Blk360Lifecycle : public DeviceTest
{
};

} // namespace

TEST_F(Blk360Lifecycle, TheProducerThreadLivesFromTheFirstApiObjectToTheLastRelease)
{
    EXPECT_EQ(Simulator::live_thread_count(), 0);
    Simulator::install_config(quick_config());
    Blk360_Api_New(Blk360_InterfaceVersion);
    // API objects are counted: the second one shares the thread of the first, so the thread count
    // stays at 1 until both are released.
    Blk360_Api_New(Blk360_InterfaceVersion);
    EXPECT_EQ(last_code(), 0u);
    EXPECT_EQ(Simulator::live_thread_count(), 1);
    Blk360_Api_Release();
    EXPECT_EQ(Simulator::live_thread_count(), 1);
    const Blk360_Handle q = Blk360_EventQueue_New(4); // the remaining API object still works
    EXPECT_EQ(last_code(), 0u);
    Blk360_EventQueue_Release(q);
    Blk360_Api_Release();
    // The count is read right after the release returns, so the release itself has to wait for the
    // thread to end.
    EXPECT_EQ(Simulator::live_thread_count(), 0);

    // One release too many must be reported and must not push the count below zero.
    Blk360_Api_Release();
    EXPECT_EQ(last_code(), Blk360_Error_NoApi);
    Blk360_EventQueue_New(4);
    EXPECT_EQ(last_code(), Blk360_Error_NoApi);
}

TEST_F(Blk360Lifecycle, AnotherInterfaceVersionMakesNoApiObject)
{
    Blk360_Api_New(0x7020403);
    EXPECT_EQ(last_code(), Blk360_Error_InterfaceVersion);
    // The message names the refused version, which lets a user see what was asked for.
    EXPECT_NE(last_message().find("0x7020403"), std::string::npos) << last_message();
    EXPECT_EQ(Simulator::live_thread_count(), 0);
    // The refused creation leaves no half-made API object behind, so a later call fails as if none
    // had been tried.
    Blk360_Session_New_Default("192.168.10.90:8081");
    EXPECT_EQ(last_code(), Blk360_Error_NoApi);
}

TEST_F(Blk360Lifecycle, ReleasingTheApiStopsTheProducerWhileItWaitsForRoomInAFullQueue)
{
    open();
    const Blk360_Handle s = session();
    const Blk360_Handle data = Blk360_DataManipulationWorkflow_Create(s);
    // Scan 1002 has 27 raw images, far more than the queue's single place can take, so the
    // producer is sure to get stuck.
    const Blk360_Handle m = measurement(data, 1002);
    const Blk360_Handle queue = Blk360_EventQueue_New(1);
    const Blk360_EventId progress = Blk360_DataManipulationWorkflow_OnProgress(data, queue);
    Blk360_DataManipulationWorkflow_DownloadPanorama(data, m);
    ASSERT_TRUE(Blk360_EventQueue_Wait(queue, 200000));
    EXPECT_EQ(Blk360_EventQueue_Pop(queue).id, progress);
    ASSERT_TRUE(Blk360_EventQueue_Wait(queue, 200000)); // the producer refills the one place and waits
    Blk360_EventQueue_Release(queue);
    Blk360_DataManipulationWorkflow_Release(data);
    Blk360_Session_Release(s);
    close();
    // A producer still caught in its wait for room would be counted here.
    EXPECT_EQ(Simulator::live_thread_count(), 0);
}

TEST_F(Blk360Lifecycle, AWaitEndsWhenTheLastApiObjectIsReleased)
{
    Config c = quick_config();
    c.waitLimitMs.reset(); // a silent queue would wait the full time asked for
    open(c);
    const Blk360_Handle queue = Blk360_EventQueue_New(4);
    // Tells the main thread that the waiter has started. It may not be inside the wait yet when
    // the API is closed, but then the wait finds no API object and gives the same result.
    std::promise<void> waiting;
    auto waiter = std::async(std::launch::async, [&] {
        waiting.set_value();
        const bool got = Blk360_EventQueue_Wait(queue, 200000);
        // The code is taken on the waiting thread right after the wait, and returned together with
        // its result.
        return std::make_pair(got, last_code());
    });
    waiting.get_future().wait();
    close();
    const auto result = waiter.get(); // without the wake-up this takes 200 s
    EXPECT_FALSE(result.first);
    EXPECT_EQ(result.second, Blk360_Error_NoApi);
    open(c);
    Blk360_EventQueue_Release(queue);
}

TEST_F(Blk360Lifecycle, HandlesAreCheckedAndNeverReused)
{
    open();
    const Blk360_Handle q = Blk360_EventQueue_New(4);
    Blk360_EventQueue_Release(q);
    EXPECT_EQ(last_code(), 0u);
    Blk360_EventQueue_Release(q);
    EXPECT_EQ(last_code(), Blk360_Error_InvalidHandle);
    EXPECT_FALSE(Blk360_EventQueue_Wait(q, 0));
    EXPECT_EQ(last_code(), Blk360_Error_InvalidHandle);
    const Blk360_Handle q2 = Blk360_EventQueue_New(4);
    // A new queue gets another handle, so a client that kept the released one cannot reach the new
    // object by accident.
    EXPECT_NE(q2, q);
    Blk360_SystemWorkflow_Release(q2); // a queue is not a workflow
    EXPECT_EQ(last_code(), Blk360_Error_InvalidHandle);
    // Says "empty" and not "invalid handle", which also shows that the release of the wrong kind
    // above left the queue alive.
    Blk360_EventQueue_Pop(q2);
    EXPECT_EQ(last_code(), Blk360_Error_QueueEmpty);
    EXPECT_FALSE(Blk360_Handle_IsNull(q2));
    EXPECT_TRUE(Blk360_Handle_IsNull(Blk360_Handle_Null()));
    EXPECT_EQ(last_code(), Blk360_Error_QueueEmpty) << "the null-handle calls leave the last error alone";
    Blk360_EventQueue_Release(q2);
    // Both ends of the range: no place at all, and one more than 1 << 20, that is 1048577. Neither
    // creates a queue.
    for (uint32_t capacity : {0u, (1u << 20) + 1}) {
        EXPECT_EQ(Blk360_EventQueue_New(capacity), 0u);
        EXPECT_EQ(last_code(), Blk360_Error_InvalidArgument);
    }
}

TEST_F(Blk360Lifecycle, MeasurementsPointCloudsAndChunksEndWithTheirWorkflow)
{
    open();
    const Blk360_Handle s = session();
    const Blk360_Handle data = Blk360_DataManipulationWorkflow_Create(s);
    const Blk360_Handle m = measurement(data, 1001);
    const Blk360_Handle cloud = Blk360_Measurement_GetPointCloud(m);
    const Blk360_Handle e = Blk360_DataManipulationWorkflow_GetMeasurements(data);
    ASSERT_TRUE(Blk360_MeasurementEnumerator_MoveNext(e));
    // A handle of its own, even though it may stand for the same measurement as `m`. It therefore
    // counts separately below.
    const Blk360_Handle first = Blk360_MeasurementEnumerator_GetCurrent(e);
    EXPECT_EQ(last_code(), 0u);
    // Taken while everything is alive. The session and the enumerator stay, so exactly four
    // handles may go with the workflow.
    const size_t before = Simulator::live_handle_count();
    Blk360_DataManipulationWorkflow_Release(data);
    EXPECT_EQ(Simulator::live_handle_count(), before - 4); // workflow, measurement, cloud, current
    for (Blk360_Handle h : {m, first}) {
        Blk360_Measurement_GetInfo(h);
        EXPECT_EQ(last_code(), Blk360_Error_InvalidHandle);
    }
    // The point cloud's handle has ended as well, although only the workflow was released.
    Blk360_Measurement_GetImageAtIndex(cloud, 0);
    EXPECT_EQ(last_code(), Blk360_Error_InvalidHandle);
    // The enumerator outlives its workflow but gives no measurements any more.
    ASSERT_TRUE(Blk360_MeasurementEnumerator_MoveNext(e));
    EXPECT_EQ(Blk360_MeasurementEnumerator_GetCurrent(e), 0u);
    EXPECT_EQ(last_code(), Blk360_Error_InvalidHandle);
    Blk360_MeasurementEnumerator_Release(e);
    Blk360_Session_Release(s);

    // Chunks left unreleased (those of other scans) end with the processing workflow.
    const Blk360_Handle s2 = session();
    const auto events = download_point_cloud(s2, 1001);
    EXPECT_FALSE(events.empty());
    Blk360_Session_Release(s2);
}

// The injected code is reported, yet no handle is left. A client must therefore not repeat a
// failed release: the handle is already gone.
TEST_F(Blk360Lifecycle, AFailingReleaseStillFreesItsObject)
{
    open();
    ASSERT_TRUE(Simulator::inject_fault("Blk360_EventQueue_Release", 77));
    const Blk360_Handle q = Blk360_EventQueue_New(4);
    Blk360_EventQueue_Release(q);
    EXPECT_EQ(last_code(), 77u);
    EXPECT_NE(last_message().find("Blk360_EventQueue_Release"), std::string::npos) << last_message();
    EXPECT_EQ(Simulator::live_handle_count(), 0u);
}
