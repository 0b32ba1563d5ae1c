/*
 * Keeps one cloud on the GPU as a single buffer of packed records and describes it to the shaders
 * through one vertex array per layout. An upload has two steps: begin_upload empties the object,
 * allocates and maps the buffer, then end_upload unmaps it and has build_layouts wire the
 * attributes. The whole-vector uploads use the same pair with a memcpy in between. When mapping or
 * unmapping fails, clear() removes the buffer again.
 */
#include <GL/glew.h>

#include "gl/OpenGL/SplatVertexArrays.h"

#include <cstring>
#include <iostream>

namespace Noxa {

namespace {

// The order must match the Layout enum, since the position of a name here is also the index into
// kLayoutLetters and m_arrays.
const char* const kLayoutNames[SplatVertexArrays::kLayoutCount] = {"ps",    "pns",  "pcs",   "pncs",
                                                                   "pncsl", "pnls", "pnisl", "pick"};
// Attribute letters in location order; '-' leaves a location unused.
const char* const kLayoutLetters[SplatVertexArrays::kLayoutCount] = {"ps",    "pns",  "pcs",   "pncs",
                                                                     "pncsl", "pnls", "pnisl", "pn-s"};

// How one attribute of a GLSplatData record is read.
struct Attribute
{
    char letter;
    GLint components;
    GLenum type;
    // Scales integers to 0..1 floats: an unsigned short of 65535 reads as 1.0. Not used when
    // integer is set.
    bool normalized;
    bool integer;
    size_t offset;
};

// The offsets come from GLSplatData but also serve the point records, so position and colour must
// lie at the same offsets there.
const Attribute kSplatAttributes[] = {
    {'p', 3, GL_UNSIGNED_SHORT, true, false, offsetof(GLSplatData, x)},
    {'c', 3, GL_UNSIGNED_BYTE, true, false, offsetof(GLSplatData, r)},
    {'s', 1, GL_UNSIGNED_BYTE, false, true, offsetof(GLSplatData, status)},
    {'n', 2, GL_UNSIGNED_BYTE, true, false, offsetof(GLSplatData, azimuth)},
    {'i', 1, GL_UNSIGNED_SHORT, false, false, offsetof(GLSplatData, index)},
    {'l', 2, GL_UNSIGNED_BYTE, true, false, offsetof(GLSplatData, clip_angle)},
};

const Attribute* find_attribute(char letter)
{
    for (const Attribute& a : kSplatAttributes)
        if (a.letter == letter)
            return &a;
    return nullptr;
}

void enable_attribute(GLuint location, const Attribute& a, GLsizei stride)
{
    glEnableVertexAttribArray(location);
    const void* offset = reinterpret_cast<const void*>(a.offset);
    if (a.integer)
        glVertexAttribIPointer(location, a.components, a.type, stride, offset);
    else
        glVertexAttribPointer(location, a.components, a.type, a.normalized ? GL_TRUE : GL_FALSE, stride,
                              offset);
}

} // namespace

SplatVertexArrays::~SplatVertexArrays()
{
    clear();
}

int SplatVertexArrays::layout_index(const std::string& name)
{
    for (int i = 0; i < kLayoutCount; ++i)
        if (name == kLayoutNames[i])
            return i;
    return -1;
}

const char* SplatVertexArrays::layout_name(int layout)
{
    return layout >= 0 && layout < kLayoutCount ? kLayoutNames[layout] : "";
}

void SplatVertexArrays::clear()
{
    for (VertexArrayObject& vao : m_arrays)
        vao.destroy();
    m_data.destroy();
}

void* SplatVertexArrays::begin_upload(int32_t mode, uint64_t n)
{
    clear();
    // An unknown mode is treated as splat records.
    m_mode = mode == kRecordPoint || mode == kRecordPointColored ? mode : kRecordSplat;
    // Set before the early return, so vertex_count() reports 0 after an empty upload.
    m_vertex_count = n;
    if (n == 0)
        return nullptr;
    m_data.create();
    glBindBuffer(GL_ARRAY_BUFFER, m_data.id);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n * record_size(m_mode)), nullptr, GL_STATIC_DRAW);
    // A buffer the driver could not allocate cannot be mapped either.
    void* pointer = map_buffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
    if (!pointer) {
        std::cerr << "SplatVertexArrays: could not allocate " << n << " records on the GPU" << std::endl;
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        clear();
    }
    // On success the buffer stays bound and mapped; it must not be drawn from until end_upload has
    // unmapped it.
    return pointer;
}

bool SplatVertexArrays::end_upload()
{
    if (!m_data.created)
        return false;
    glBindBuffer(GL_ARRAY_BUFFER, m_data.id);
    const bool kept = unmap_buffer(GL_ARRAY_BUFFER);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (!kept) {
        clear();
        return false;
    }
    build_layouts();
    return true;
}

namespace {

template <class Record>
bool upload_records(SplatVertexArrays& arrays, int32_t mode, const std::vector<Record>& records)
{
    // begin_upload also returns null for zero records, which counts as success here; null for a
    // non-empty vector is a failure.
    void* pointer = arrays.begin_upload(mode, records.size());
    if (!pointer)
        return records.empty();
    // The buffer was sized with record_size(mode), so that must equal sizeof(Record) for the mode
    // passed in.
    std::memcpy(pointer, records.data(), records.size() * sizeof(Record));
    return arrays.end_upload();
}

} // namespace

bool SplatVertexArrays::upload_splat(const std::vector<GLSplatData>& records)
{
    return upload_records(*this, kRecordSplat, records);
}

bool SplatVertexArrays::upload_point(const std::vector<GLPointData>& records)
{
    return upload_records(*this, kRecordPoint, records);
}

bool SplatVertexArrays::upload_point_colored(const std::vector<GLPointColoredData>& records)
{
    return upload_records(*this, kRecordPointColored, records);
}

void SplatVertexArrays::build_layouts()
{
    const GLsizei stride = GLsizei(record_size(m_mode));
    for (int layout = 0; layout < kLayoutCount; ++layout) {
        // Point records fill only the layout of their mode: position, and colour in mode 1.
        if (m_mode == kRecordPoint && layout != PS)
            continue;
        if (m_mode == kRecordPointColored && layout != PCS)
            continue;
        VertexArrayObject& vao = m_arrays[size_t(layout)];
        vao.create();
        glBindVertexArray(vao.id);
        // Each attribute pointer captures the buffer bound at the time of its call, so the buffer
        // must be bound before the loop.
        glBindBuffer(GL_ARRAY_BUFFER, m_data.id);
        const char* letters = kLayoutLetters[layout];
        for (GLuint location = 0; letters[location] != '\0'; ++location) {
            const char letter = letters[location];
            // Point records hold no status: "ps" then enables location 0 only, and "pcs" enables 0
            // and 1.
            if (m_mode != kRecordSplat && letter != 'p' && letter != 'c')
                continue;
            // '-' matches no attribute, so in "pn-s" location 2 stays disabled and s lands on
            // location 3.
            if (const Attribute* a = find_attribute(letter))
                enable_attribute(location, *a, stride);
        }
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
}

void SplatVertexArrays::bind(const std::string& layout)
{
    const int index = layout_index(layout);
    if (index < 0) {
        std::cerr << "Unsupported draw_mode." << std::endl;
        return;
    }
    bind(index);
}

void SplatVertexArrays::bind(int layout)
{
    // The layout must lie in 0..kLayoutCount - 1; an index from layout_index has to be checked for
    // -1 first.
    VertexArrayObject& vao = m_arrays[size_t(layout)];
    vao.create();
    glBindVertexArray(vao.id);
}

void SplatVertexArrays::release(const std::string& layout)
{
    // The literal 0 picks the int overload, which ignores its argument.
    if (layout_index(layout) >= 0)
        release(0);
}

void SplatVertexArrays::release(int)
{
    glBindVertexArray(0);
}

} // namespace Noxa
