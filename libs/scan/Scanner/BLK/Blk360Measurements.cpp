// The measurements of a BLK360: the list with their layout, a measurement's name and its tilt.

#include "scan/Scanner/BLK/Blk360Import.h"

#include "base/Utils/MatrixUtilsEigen.h"
#include "scan/Scanner/BLK/Blk360Handles.h"

#include <iostream>

namespace Noxa {

using namespace Blk360;
using namespace Blk360Calls;

namespace {

// Reads what the device knows about its measurements: the whole list, or the name or tilt of one
// scan id. The three readers follow one path: take the lock, check the session, create a
// data-manipulation workflow, fetch, and check the library's error after each step. The list is
// read through an enumerator, while name and tilt look the scan up with findMeasurement(). The
// layout, printing and tilt-matrix helpers use only their arguments, so they need no session; the
// panorama download relies on the layout helper too.
constexpr double kPi = 3.141592653589793;
// Shared by the name and tilt lookups, which pass it to findMeasurement() as the reason for an
// unknown scan id.
const char* const kMissing = "Could not find measurement with given id.";

double degrees(double radians)
{
    return radians * 180.0 / kPi;
}

} // namespace

// Turns the raw exposure count into finished images. For LDR each raw image is one result; for
// HDR, 30 raw images at 5 per HDR image give a count of 6 and a divisor of 5. A remainder is
// dropped: 32 would also give 6.
bool blk360_panorama_layout(const Blk360Import::MeasurementInfo& m, uint32_t& count, uint32_t& divisor)
{
    if (m.panoramaKind == Blk360_PanoramaKind_LDR) {
        count = m.rawImageCount;
        divisor = 1;
        return true;
    }
    // Tested before the division below and before either output is written. LDR never gets here,
    // so a 0 in this field does not matter for it.
    if (m.rawImagesPerHdrImage == 0)
        return false;
    divisor = m.rawImagesPerHdrImage;
    count = m.rawImageCount / divisor;
    return true;
}

void Blk360Import::printMeasurement(const MeasurementInfo& m)
{
    std::cout << "Blk360_Measurement " << m.scanId << ":" << std::endl;
    if (m.hasPointCloud) {
        // A density other than these three prints no density line, but the angles and the grid
        // size still follow.
        if (m.pointCloudDensity == Blk360_Density_Medium)
            std::cout << "\t* medium-density point cloud" << std::endl;
        else if (m.pointCloudDensity == Blk360_Density_Low)
            std::cout << "\t* low-density point cloud" << std::endl;
        else if (m.pointCloudDensity == Blk360_Density_High)
            std::cout << "\t* high-density point cloud" << std::endl;
        // The record holds radians; they are converted for printing only.
        std::cout << "\t* hAngleBegin - hAngleEnd     : " << degrees(m.hAngleBegin) << " - "
                  << degrees(m.hAngleEnd) << "\n\t* vAngleBegin - vAngleEnd     : " << degrees(m.vAngleBegin)
                  << " - " << degrees(m.vAngleEnd)
                  << "\n\t* scanlineCount - scanlineSize: " << m.scanlineCount << " - " << m.scanlineSize
                  << std::endl;
    }
    if (m.hasPanorama)
        std::cout << (m.panoramaKind == Blk360_PanoramaKind_LDR ? "\t* LDR panorama ( "
                                                                : "\t* HDR panorama ( ")
                  << m.rawImageCount << " images )" << std::endl;
    if (m.hasIrPanorama)
        std::cout << "\t* IR panorama" << std::endl;
    if (m.hasInertialData)
        std::cout << "\t* inertial data" << std::endl;
}

// The list is emptied before the session check, so old entries never survive a failure. When an
// error comes midway, the measurements read until then stay in the list, and only the return value
// tells that it is incomplete.
bool Blk360Import::getMeasurements(std::vector<MeasurementInfo>& measurements)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::cout << std::endl;
    measurements.clear();
    if (!checkSessionLocked())
        return false;
    Scoped workflow(Blk360_DataManipulationWorkflow_Create(m_session),
                    Blk360_DataManipulationWorkflow_Release);
    if (checkError())
        return false;
    Scoped enumerator(Blk360_DataManipulationWorkflow_GetMeasurements(workflow.get()),
                      Blk360_MeasurementEnumerator_Release);
    if (checkError())
        return false;
    // MoveNext also ends the loop if it fails, which is why the error is checked once more after
    // the loop: otherwise a broken listing would pass for a complete one.
    while (Blk360_MeasurementEnumerator_MoveNext(enumerator.get())) {
        if (checkError())
            return false;
        const Blk360_Handle current = Blk360_MeasurementEnumerator_GetCurrent(enumerator.get());
        if (checkError())
            return false;
        const MeasurementInfo info = Blk360_Measurement_GetInfo(current);
        if (checkError())
            return false;
        printMeasurement(info);
        measurements.push_back(info);
    }
    if (checkError())
        return false;
    // The enumerator came from the workflow and is released before it, the same order the
    // destructors would follow.
    enumerator.reset();
    workflow.reset();
    return !checkError();
}

// An empty result can mean a failure or a measurement whose name is empty; the return value does
// not tell them apart.
std::string Blk360Import::getMeasurementName(uint64_t scanId)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!checkSessionLocked())
        return std::string();
    Scoped workflow(Blk360_DataManipulationWorkflow_Create(m_session),
                    Blk360_DataManipulationWorkflow_Release);
    if (checkError())
        return std::string();
    const Blk360_Handle m = findMeasurement(workflow.get(), scanId, kMissing);
    if (!m)
        return std::string();
    const Blk360_MeasurementName name = Blk360_Measurement_GetName(m);
    if (checkError())
        return std::string();
    return field_text(name.text);
}

Eigen::Matrix4d Blk360Import::tiltMatrix(float angleAboutY, float angleAboutX)
{
    Eigen::Matrix4d out = Eigen::Matrix4d::Identity();
    // Axis 1 is y and axis 0 is x. Applied to a column vector, the product turns about x first and
    // then about y; swapping the factors gives another rotation unless one angle is 0. The fourth
    // row and column stay those of the identity, so there is no translation.
    out.topLeftCorner<3, 3>() =
        rotation_about_axis(double(angleAboutY), 1) * rotation_about_axis(double(angleAboutX), 0);
    return out;
}

bool Blk360Import::getTilt(uint64_t scanId, Eigen::Matrix4d& tilt)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Set before anything can fail, so each early return leaves the identity.
    tilt = Eigen::Matrix4d::Identity();
    if (!checkSessionLocked())
        return false;
    Scoped workflow(Blk360_DataManipulationWorkflow_Create(m_session),
                    Blk360_DataManipulationWorkflow_Release);
    if (checkError())
        return false;
    const Blk360_Handle m = findMeasurement(workflow.get(), scanId, kMissing);
    if (!m)
        return false;
    const Blk360_InertialData d = Blk360_Measurement_GetInertial(m);
    if (checkError())
        return false;
    // Printed in degrees, about y first; the matrix below takes the radians as delivered.
    std::cout << "Tilt: " << degrees(d.angleAboutY) << " - " << degrees(d.angleAboutX) << std::endl;
    tilt = tiltMatrix(d.angleAboutY, d.angleAboutX);
    return true;
}

} // namespace Noxa
