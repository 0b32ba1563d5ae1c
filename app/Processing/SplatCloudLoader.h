#pragma once
// Loads the display and registration cloud of one scan on the scan list's one-thread pool.
//
// The first load reads the scan's point file and reduces it for display (range data: HDR colours
// tone-mapped, intensities colour-coded when there are no colours, Cartesian coordinates; then a
// grid of the registration sampling, far points beyond 400 removed, normals toward the scanner, a
// 5-level partition) and caches the result beside the point file as "<name>_thumb.bin" with its
// ".spt". A scan whose frame origin is not the scanner (a text file, an E57 scan in survey
// coordinates) has no scanner to be far from or to face: it keeps its far points and its normals
// are oriented without a viewpoint (SplatData::orient_normals_consistently). Later loads read the
// cache, whatever it holds, and log nothing. Either way the scan's cleanup edits (copies taken when
// the loader was made) mark their points removed. A scan with nothing to show (no usable point in
// its file, or none within 400 of the scanner) is a failed load and gets no cache.
//
// Everything the loader reads is handed to it on the GUI thread: the file paths, the edit lists and
// the project generation. The result goes back through a queued signal; the GUI thread drops it
// when the generation is stale or the scan is gone, and otherwise attaches the cloud to the scan.

#include "base/Selection/SelectionOpsList.h"

#include <QObject>
#include <QRunnable>
#include <QString>

#include <cstdint>
#include <memory>

namespace Noxa {

class ScanProjectData;
class SplatData;

struct CloudLoadRequest
{
    int scan_id = -1;
    std::weak_ptr<void> scan; // the scan the result is for (opaque here)
    uint64_t generation = 0;  // the project's generation when the load was asked for
    uint64_t load_id = 0;     // tells the loads of one scan apart (the asker's numbering)
    QString scan_name;        // for messages
    QString point_file;       // the scan's point file
    bool range_data = true;   // the main scan's type is "RangeData" (".rbin"), else a point cloud
    QString thumb_file;       // the cached reduced cloud
    QString data_folder;      // the project's data folder, which the cache must not leave
    float grid_cell = 0.03f;  // the registration sampling value
    SelectionOpsList user_edits;
    SelectionOpsList derived_edits;
    int max_threads = 0; // cap of the parallel loops on the pool thread; 0: no cap
    // Whether the origin of the scan's frame is the scanner (else far points are kept and normals
    // are oriented without a viewpoint).
    bool scanner_at_origin = true;
};

struct CloudLoadResult
{
    int scan_id = -1;
    std::weak_ptr<void> scan;
    uint64_t generation = 0;
    uint64_t load_id = 0;
    std::shared_ptr<SplatData> cloud; // null on failure
    bool from_thumb = false;
    size_t applied_user_edits = 0; // the steps replayed onto the cloud
    size_t applied_derived_edits = 0;
    QString error; // for the user; empty on success
};

// The request for scan position `scan_id` of the project: its point file, type, cache path and
// whether its scanner is at its frame's origin.
// False (with a logged reason) when the project cannot name the files.
bool make_cloud_load_request(const ScanProjectData& data, int scan_id, float grid_cell,
                             CloudLoadRequest& out);

class SplatCloudLoader : public QObject, public QRunnable
{
    Q_OBJECT

public:
    explicit SplatCloudLoader(CloudLoadRequest request);
    ~SplatCloudLoader() override;

    void run() override;

    // The whole load on the calling thread (run() calls it; tests and the benchmark too).
    static CloudLoadResult load(const CloudLoadRequest& request);

    // What a receiver of the two result signals acquires (ThreadHandover.h) before it reads the
    // result's cloud, which the loader's thread filled.
    static const void* resultHandover();

signals:
    void signalStarted();
    // The scan's cloud is ready (result.cloud is set).
    void signalCloudGLCreated(Noxa::CloudLoadResult _result);
    // No cloud: the point file could not be read, held no point to show or the cache could not be
    // written (result.error says which).
    void signalCloudLoadFailed(Noxa::CloudLoadResult _result);

private:
    CloudLoadRequest m_request;
};

} // namespace Noxa

Q_DECLARE_METATYPE(Noxa::CloudLoadResult)
