/*
 * Wraps GL names for buffers, vertex arrays, textures and frame buffers, and provides the upload
 * routines that fill buffers. Creation is lazy and repeatable: create() does nothing for a name
 * that exists, and destroy() resets the object so that it can be created again. The upload
 * functions call create() themselves, so callers may pass objects that have no name yet. Every GL
 * call here acts on the current context, and binding calls change its state.
 */
#include <GL/glew.h>

#include "gl/OpenGL/GLResources.h"

#include <cstring>
#include <iostream>

namespace Noxa {

VertexBufferObject::VertexBufferObject(uint32_t target) : target(target)
{
}

VertexBufferObject::~VertexBufferObject()
{
    destroy();
}

void VertexBufferObject::create()
{
    if (created)
        return;
    glGenBuffers(1, &id);
    // GL never hands out 0 as a buffer name, so 0 means that generation failed and a later
    // create() tries again.
    created = id != 0;
}

void VertexBufferObject::destroy()
{
    if (created)
        glDeleteBuffers(1, &id);
    // Resetting both fields makes a second destroy(), such as the one from the destructor,
    // harmless.
    created = false;
    id = 0;
}

ArrayBuffer::ArrayBuffer() : VertexBufferObject(GL_ARRAY_BUFFER)
{
}
IndexBuffer::IndexBuffer() : VertexBufferObject(GL_ELEMENT_ARRAY_BUFFER)
{
}

VertexArrayObject::~VertexArrayObject()
{
    destroy();
}

void VertexArrayObject::create()
{
    if (created)
        return;
    glGenVertexArrays(1, &id);
    created = id != 0;
}

void VertexArrayObject::destroy()
{
    if (created)
        glDeleteVertexArrays(1, &id);
    created = false;
    id = 0;
}

Texture::Texture(uint32_t target, uint32_t unit) : target(target), unit(unit)
{
}

Texture::~Texture()
{
    destroy();
}

void Texture::create()
{
    // Textures have no separate flag; a nonzero id is what marks the name as existing.
    if (id == 0)
        glGenTextures(1, &id);
}

void Texture::destroy()
{
    if (id != 0)
        glDeleteTextures(1, &id);
    id = 0;
}

void Texture::bind() const
{
    // The unit stays active afterwards, so later texture calls that name only a target act on this
    // unit.
    if (unit != 0)
        glActiveTexture(unit);
    glBindTexture(target, id);
}

void Texture::unbind() const
{
    if (unit != 0)
        glActiveTexture(unit);
    glBindTexture(target, 0);
}

Texture2D::Texture2D(uint32_t unit) : Texture(GL_TEXTURE_2D, unit)
{
}

FBO::~FBO()
{
    if (id != 0)
        glDeleteFramebuffers(1, &id);
    id = 0;
}

void FBO::create()
{
    if (id == 0)
        glGenFramebuffers(1, &id);
    // Attachments have to be recorded anew through attach_color_texture after each create().
    for (uint32_t& name : color_attachments)
        name = 0;
}

void FBO::attach_color_texture(uint32_t attachment, uint32_t texture)
{
    // The subtraction is unsigned, so an enum below GL_COLOR_ATTACHMENT0 wraps to a huge index and
    // is refused by the same test as GL_COLOR_ATTACHMENT0 + 8.
    const uint32_t index = attachment - GL_COLOR_ATTACHMENT0;
    if (index >= 8) {
        std::cerr << "FBO: colour attachment out of range: " << attachment << std::endl;
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, id);
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture, 0);
    color_attachments[index] = texture;
    // Frame buffer 0 is bound afterwards, not the one bound before, so a caller in the middle of a
    // pass must bind its own again.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void FBO::attach_depth_texture(uint32_t texture, uint32_t texture_target)
{
    depth_attachment = texture;
    glBindFramebuffer(GL_FRAMEBUFFER, id);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, texture_target, texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool FBO::check_status()
{
    // Asks about the binding, not about an object, so the caller binds the frame buffer first; the
    // attach functions leave 0 bound.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    switch (status) {
    case GL_FRAMEBUFFER_COMPLETE:
        std::cout << "Framebuffer ok" << std::endl;
        return true;
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        std::cout << " Framebuffer incomplete attachment" << std::endl;
        break;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        std::cout << "Framebuffer incomplete, missing attachment" << std::endl;
        break;
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
        std::cout << "Framebuffer incomplete, missing draw buffer" << std::endl;
        break;
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
        std::cout << "Framebuffer incomplete, missing read buffer" << std::endl;
        break;
    case GL_FRAMEBUFFER_UNSUPPORTED:
        std::cout << "Unsupported framebuffer format" << std::endl;
        break;
    default:
        std::cout << "Unhandled case: " << static_cast<unsigned>(status) << std::endl;
        break;
    }
    return false;
}

void FBO::clear()
{
    glBindFramebuffer(GL_FRAMEBUFFER, id);
    glClearColor(0.f, 0.f, 0.f, 0.f);
    // glClear obeys the depth mask: with depth writes off from an earlier pass, the old depth
    // would stay. The mask and the clear values remain set after this call.
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    // The draw buffer selection is stored in the frame buffer itself, so later passes into it
    // write to both attachments until they choose others.
    glDrawBuffers(2, buffers);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void* map_buffer(uint32_t target, uint32_t access)
{
    void* pointer = glMapBuffer(target, access);
    if (!pointer) {
        std::cerr << "glMapBuffer failed, GL error: " << glGetError() << std::endl;
        return nullptr;
    }
    return pointer;
}

bool unmap_buffer(uint32_t target)
{
    if (glUnmapBuffer(target) == GL_TRUE)
        return true;
    // The store is undefined after such a loss, so the data has to be uploaded again before it is
    // drawn.
    std::cerr << "glUnmapBuffer: buffer contents lost" << std::endl;
    return false;
}

bool upload_mapped(VertexBufferObject& buffer, const void* data, size_t bytes, uint32_t usage)
{
    buffer.create();
    glBindBuffer(buffer.target, buffer.id);
    // Allocating with a null pointer gives the buffer a new store of the right size, so the
    // mapping needn't wait for draws that still use the old one. The buffer stays bound on return.
    glBufferData(buffer.target, static_cast<GLsizeiptr>(bytes), nullptr, usage);
    if (bytes == 0)
        return true; // nothing to map: an empty store is already the wanted content
    void* pointer = map_buffer(buffer.target, GL_WRITE_ONLY);
    if (!pointer)
        return false;
    std::memcpy(pointer, data, bytes);
    return unmap_buffer(buffer.target);
}

void upload_float_records(ArrayBuffer& buffer, VertexArrayObject& vao, const void* data, size_t bytes,
                          int32_t stride, std::initializer_list<FloatAttribute> attributes)
{
    buffer.create();
    // The buffer must still be bound when the attributes are set, because glVertexAttribPointer
    // records the current GL_ARRAY_BUFFER in the vertex array.
    glBindBuffer(GL_ARRAY_BUFFER, buffer.id);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    vao.create();
    glBindVertexArray(vao.id);
    for (const FloatAttribute& a : attributes) {
        glEnableVertexAttribArray(a.location);
        glVertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(a.offset));
    }
    // The vertex array keeps its own reference to the buffer for each attribute, so unbinding both
    // loses nothing and drawing needs only the vertex array.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

} // namespace Noxa
