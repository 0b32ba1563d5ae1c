/*
 * Keeps a list of vertex records in memory and draws it as lines or points. Edits touch the list
 * and raise a dirty flag; both draw methods hand their primitive to draw_records, which turns the
 * flag into one upload however many edits came before.
 */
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
    // Without the flag the next draw would still show the old records, since m_uploaded_count
    // changes in upload alone.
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
    upload_float_records(m_buffer, m_vao, m_vertices.data(), m_vertices.size() * sizeof(LineVertex),
                         sizeof(LineVertex), {{0, 3, 0}, {1, 4, 12}, {2, 1, 28}});
    m_uploaded_count = m_vertices.size();
}

void VertexListRenderObject::draw_records(uint32_t primitive)
{
    // With no context the flag stays raised, so a later draw tries the upload again.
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
