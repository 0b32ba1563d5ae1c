#pragma once
// The GPU storage of one uploaded splat cloud: one buffer of packed records (SplatRecords.h), record
// k belonging to cloud point k, and one vertex array per named layout. The letters of a layout
// name are its attributes in location order: p position, n normal, c colour, i index, s status,
// l clip line.
//
//   layout   locations                                       record modes
//   "ps"     0 p, 1 s                                        0, 2
//   "pns"    0 p, 1 n, 2 s                                   2
//   "pcs"    0 p, 1 c, 2 s                                   1, 2
//   "pncs"   0 p, 1 n, 2 c, 3 s                              2
//   "pncsl"  0 p, 1 n, 2 c, 3 s, 4 l                         2
//   "pnls"   0 p, 1 n, 2 l, 3 s                              2
//   "pnisl"  0 p, 1 n, 2 i, 3 s, 4 l                         2
//   "pick"   0 p, 1 n, 3 s                                   2
//
// Records of modes 0 and 1 carry a position (and a colour), so only the layout of their mode gets
// attributes; the others bind an empty vertex array. The pick pass needs no per-record colour: a
// record's index in the buffer is its point index, which the pick program reads as gl_VertexID.
//
// GL-free header; all operations need the GL context current.

#include "base/GLTypes/SplatRecords.h"
#include "gl/OpenGL/GLResources.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Noxa {

class SplatVertexArrays
{
public:
    enum Layout : int { PS, PNS, PCS, PNCS, PNCSL, PNLS, PNISL, PICK, kLayoutCount };

    SplatVertexArrays() = default;
    ~SplatVertexArrays();
    SplatVertexArrays(const SplatVertexArrays&) = delete;
    SplatVertexArrays& operator=(const SplatVertexArrays&) = delete;

    // The layout of a name, or -1.
    static int layout_index(const std::string& name);
    static const char* layout_name(int layout);

    // Clears, sizes the data buffer for n records of the mode and maps it for writing. The caller
    // fills n records and calls end_upload. Null (nothing left on the GPU) when n is 0 or the buffer
    // cannot be mapped.
    void* begin_upload(int32_t mode, uint64_t n);
    // Unmaps and builds the layouts of the mode. False, with nothing left on the GPU, when the
    // buffer's contents were lost.
    bool end_upload();

    // Whole-vector uploads through begin_upload / end_upload; an empty vector only clears.
    bool upload_splat(const std::vector<GLSplatData>& records);
    bool upload_point(const std::vector<GLPointData>& records);
    bool upload_point_colored(const std::vector<GLPointColoredData>& records);

    // Deletes the buffer and every vertex array; the vertex count stays until the next upload.
    void clear();

    // Binds the layout's vertex array (an empty one when the upload built none). An unknown name
    // writes "Unsupported draw_mode." and binds nothing.
    void bind(const std::string& layout);
    void bind(int layout);
    // Binds vertex array 0 for a known layout name; nothing otherwise.
    void release(const std::string& layout);
    static void release(int layout);

    bool has_data() const { return m_data.created; }
    uint64_t vertex_count() const { return m_vertex_count; }
    int32_t record_mode() const { return m_mode; }
    // Bytes the records take on the GPU.
    uint64_t gpu_bytes() const { return m_data.created ? m_vertex_count * record_size(m_mode) : 0; }
    uint32_t data_buffer() const { return m_data.id; }
    bool layout_created(int layout) const { return m_arrays[size_t(layout)].created; }

private:
    void build_layouts();

    uint64_t m_vertex_count = 0;
    int32_t m_mode = kRecordSplat;
    ArrayBuffer m_data;
    std::array<VertexArrayObject, kLayoutCount> m_arrays;
};

} // namespace Noxa
