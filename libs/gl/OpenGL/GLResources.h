#pragma once
// Owners of GL object names: buffers, vertex arrays, textures and frame buffers. Each deletes its
// GL object when destroyed (with a context of the share group current); users issue the upload
// calls and most bind calls themselves with the target, unit and name held here. GL-free header: values such
// as targets are GL enums kept as unsigned 32-bit numbers.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace Noxa {

class VertexBufferObject
{
public:
    explicit VertexBufferObject(uint32_t target);
    virtual ~VertexBufferObject();
    VertexBufferObject(const VertexBufferObject&) = delete;
    VertexBufferObject& operator=(const VertexBufferObject&) = delete;

    // Generates the buffer name unless it exists; `created` tells whether GL gave one.
    void create();
    // Deletes the buffer when created.
    void destroy();

    uint32_t target;
    bool created = false;
    uint32_t id = 0;
};

class ArrayBuffer : public VertexBufferObject
{
public:
    ArrayBuffer();
};

class IndexBuffer : public VertexBufferObject
{
public:
    IndexBuffer();
};

class VertexArrayObject
{
public:
    VertexArrayObject() = default;
    virtual ~VertexArrayObject();
    VertexArrayObject(const VertexArrayObject&) = delete;
    VertexArrayObject& operator=(const VertexArrayObject&) = delete;

    void create();
    void destroy();

    bool created = false;
    uint32_t id = 0;
};

class Texture
{
public:
    explicit Texture(uint32_t target = 0, uint32_t unit = 0);
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Generates the texture name unless it has one.
    void create();
    void destroy();
    // Makes the texture's unit active (a texture without one leaves the active unit as it is) and
    // binds the texture to its target there.
    void bind() const;
    // Makes the texture's unit active the same way and binds no texture to its target there.
    void unbind() const;

    uint32_t target;
    uint32_t unit; // GL_TEXTUREn, 0 = none
    uint32_t id = 0;
};

class Texture2D : public Texture
{
public:
    explicit Texture2D(uint32_t unit = 0);
};

// A frame buffer with the texture names recorded at its attachments.
class FBO
{
public:
    FBO() = default;
    virtual ~FBO();
    FBO(const FBO&) = delete;
    FBO& operator=(const FBO&) = delete;

    // Generates the frame buffer unless it has a name; forgets the colour attachments.
    void create();
    // attachment: GL_COLOR_ATTACHMENT0 .. GL_COLOR_ATTACHMENT7. Binds, attaches level 0, binds 0.
    void attach_color_texture(uint32_t attachment, uint32_t texture);
    void attach_depth_texture(uint32_t texture, uint32_t texture_target);
    // Status of the frame buffer currently bound, printed as one line; true when complete.
    static bool check_status();
    // Clears colour attachments 0 and 1 to (0, 0, 0, 0) and depth to 1, then binds 0.
    void clear();

    uint32_t id = 0;
    uint32_t color_attachments[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t depth_attachment = 0;
};

// The frame buffer of the picking passes.
class PickFBO : public FBO
{
};

// Maps the buffer bound to `target` with `access` (GL_WRITE_ONLY ...). Null, with a message, when
// GL gives no pointer; the caller then returns false and uploads again later.
void* map_buffer(uint32_t target, uint32_t access);
// Unmaps the buffer bound to `target`; false when GL reports that its contents were lost.
bool unmap_buffer(uint32_t target);
// Replaces a buffer's contents through a mapping: creates and binds it, sizes it with `usage`,
// copies `bytes` bytes and unmaps. False when the map or the unmap fails.
bool upload_mapped(VertexBufferObject& buffer, const void* data, size_t bytes, uint32_t usage);

// An attribute of interleaved vertex records made of floats: its location, number of floats and
// byte offset in the record.
struct FloatAttribute
{
    uint32_t location;
    int32_t components;
    size_t offset;
};

// Creates the buffer and the vertex array when they have no names, fills the buffer with `bytes`
// bytes of records (GL_STATIC_DRAW) and points the attributes (not normalised, records `stride`
// bytes apart) into it. Leaves both unbound.
void upload_float_records(ArrayBuffer& buffer, VertexArrayObject& vao, const void* data, size_t bytes,
                          int32_t stride, std::initializer_list<FloatAttribute> attributes);

} // namespace Noxa
