// SplatData's files: the point-cloud file with its ".spt" partition file beside it.

#include "base/File/FileReplace.h"
#include "base/SplatCloud/SpacePartition.h"
#include "base/SplatCloud/SpacePartitionBuilder.h"
#include "base/SplatCloud/SplatData.h"
#include "platform/log/Log.h"

#include <QFile>
#include <QString>

namespace Noxa {

std::string SplatData::space_partition_path(const std::string& cloud_path)
{
    const size_t separator = cloud_path.find_last_of("/\\");
    const size_t name_start = separator == std::string::npos ? 0 : separator + 1;
    const size_t dot = cloud_path.find_last_of('.');
    if (dot == std::string::npos || dot < name_start)
        return cloud_path + ".spt";
    return cloud_path.substr(0, dot) + ".spt";
}

bool SplatData::build_space_partition(const SpacePartitionBuilder& builder)
{
    m_structure_flags &= ~uint32_t(kSpacePartitionValid);
    m_space_partition.reset();
    const SpacePartitionBuilder parameters = builder;
    auto partition = std::make_shared<SpacePartition>();
    // The build permutes the points, which drops every structure: store the partition afterwards.
    if (!parameters.build(*this, *partition, verbose()))
        return false;
    m_space_partition = partition;
    m_structure_flags |= kSpacePartitionValid;
    return true;
}

bool SplatData::open_binary_file(const char* path)
{
    if (!SplatDataBase::open_binary_file(path))
        return false;
    const std::string spt = space_partition_path(path);
    auto partition = std::make_shared<SpacePartition>();
    const QString spt_path = QString::fromStdString(spt);
    bool ok = QFile::exists(spt_path) && partition->read_file(spt_path);
    if (ok && partition->max_point_end() > num_points()) {
        // A partition of another cloud would send the renderer past the end of the points.
        NOXA_LOG_S(ERROR) << "Space partition " << spt << " does not fit the cloud ("
                          << partition->max_point_end() << " > " << num_points() << " points), ignored";
        ok = false;
    }
    if (verbose())
        NOXA_LOG_S(INFO) << "\tSpace partition: " << spt << " ... " << (ok ? "OK" : "not available");
    if (ok) {
        m_space_partition = partition;
        m_structure_flags |= kSpacePartitionValid;
    }
    return true;
}

bool SplatData::write_binary_file(const char* path, uint32_t file_type, const std::string& folder,
                                  Platform::Durability durability)
{
    // a partition file that may not be replaced fails the pair before either is written
    const std::string spt = space_partition_path(path ? path : "");
    if (!file_may_be_replaced(spt, folder) ||
        !SplatDataBase::write_binary_file(path, file_type, folder, durability))
        return false;
    if (m_space_partition)
        return m_space_partition->write_file(QString::fromStdString(spt), QString::fromStdString(folder));
    if (!remove_written_file(spt, folder)) {
        NOXA_LOG_S(ERROR) << "Failed to remove existing space partition";
        return false;
    }
    return true;
}

} // namespace Noxa
