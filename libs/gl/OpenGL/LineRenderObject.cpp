#include <GL/glew.h>

#include "gl/OpenGL/LineRenderObject.h"

#include "gl/OpenGL/GL.h"

#include <cstddef>

namespace Noxa {

void VertexListRenderObject::add_vertex(const LineVertex& vertex)
{
    m_vertices.push_back(vertex);
    m_dirty = true;
}

void VertexListRenderObject::add_vertices(const std::vector<LineVertex>& vertices)
{
    m_vertices.insert(m_vertices.end(), vertices.begin(), vertices.end());
    m_dirty = true;
}

void VertexListRenderObject::clear()
{
    m_vertices.clear();
    m_dirty = true;
}

void VertexListRenderObject::upload()
{
    m_dirty = false;
    m_uploaded_count = 0;
    m_vao.destroy();
    m_buffer.destroy();
    if (m_vertices.empty())
        return;
    m_buffer.create();
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer.id);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_vertices.size() * sizeof(LineVertex)),
                 m_vertices.data(), GL_STATIC_DRAW);
    m_vao.create();
    glBindVertexArray(m_vao.id);
    const GLsizei stride = sizeof(LineVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(28));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    m_uploaded_count = m_vertices.size();
}

void VertexListRenderObject::draw_records(uint32_t primitive)
{
    if (m_dirty) {
        if (!has_current_context("VertexListRenderObject::draw"))
            return;
        upload();
    }
    if (m_uploaded_count == 0)
        return;
    glBindVertexArray(m_vao.id);
    glDrawArrays(primitive, 0, static_cast<GLsizei>(m_uploaded_count));
    glBindVertexArray(0);
}

void LineRenderObject::draw()
{
    draw_records(GL_LINES);
}

void VertexRenderObject::draw()
{
    draw_records(GL_POINTS);
}

} // namespace Noxa
