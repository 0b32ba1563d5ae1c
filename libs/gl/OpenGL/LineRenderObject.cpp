#include <GL/glew.h>

#include "gl/OpenGL/LineRenderObject.h"

#include "gl/OpenGL/GL.h"

#include <cstddef>

namespace Noxa {

void VertexListRenderObject::add_vertex(const LineVertex& vertex)
{
    m_vertices.push_back(vertex);
    upload();
}

void VertexListRenderObject::add_vertices(const std::vector<LineVertex>& vertices)
{
    m_vertices.insert(m_vertices.end(), vertices.begin(), vertices.end());
    upload();
}

void VertexListRenderObject::clear()
{
    m_vertices.clear();
}

void VertexListRenderObject::upload()
{
    if (m_vertices.empty() || !make_registered_context_current("LineRenderObject::upload"))
        return;
    buffer.destroy();
    buffer.create();
    glBindBuffer(GL_ARRAY_BUFFER, buffer.id);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_vertices.size() * sizeof(LineVertex)),
                 m_vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    vao.destroy();
    vao.create();
    glBindVertexArray(vao.id);
    glBindBuffer(GL_ARRAY_BUFFER, buffer.id);
    const GLsizei stride = sizeof(LineVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(28));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
}

void VertexListRenderObject::draw_records(uint32_t primitive)
{
    if (m_vertices.empty())
        return;
    vao.create();
    glBindVertexArray(vao.id);
    glDrawArrays(primitive, 0, static_cast<GLsizei>(m_vertices.size()));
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
