#pragma once
// The overlay renderers of the viewer: LineRenderer draws LineRenderObjects, VertexRenderer draws
// VertexRenderObjects and PlaneRenderer draws PlaneRenderObjects, each in passes of
// bind(mode, view), one draw per object, release():
//
//   renderer  modes                                                  programs (group "PolygonRenderer")
//   lines     any name                                               lines
//   vertices  "vertex", "vertex_simple", "vertex_threshold", "vertex_pick" the same names
//   planes    "plane", "plane_depth_clamped"                         the same names
//
// A vertex or plane mode outside the list keeps the program that was current. The plane programs
// sample "DepthTexture" on unit 0, the plane's grid "Texture" on unit 1 and "NormalTexture" on
// unit 2.

#include "gl/OpenGL/LineRenderObject.h"
#include "gl/OpenGL/PlaneRenderObject.h"
#include "gl/OpenGL/Renderer.h"

#include <memory>
#include <string>

namespace Noxa {

// The shared part: a forward renderer whose Initialize loads its programs.
class OverlayRenderer : public Renderer
{
public:
    OverlayRenderer();
    void Initialize() override;
};

class LineRenderer : public OverlayRenderer
{
public:
    LineRenderer();
    ~LineRenderer() override;
    void load_shaders() override;
    void bind(const std::string& mode, const ViewState& view) override;
    void draw(LineRenderObject& object, const ViewState& view);

    std::shared_ptr<GLSL::Program> lines;
};

class VertexRenderer : public OverlayRenderer
{
public:
    VertexRenderer();
    ~VertexRenderer() override;
    void load_shaders() override;
    void bind(const std::string& mode, const ViewState& view) override;
    void draw(VertexRenderObject& object, const ViewState& view);

    std::shared_ptr<GLSL::Program> vertex;
    std::shared_ptr<GLSL::Program> vertex_simple;
    std::shared_ptr<GLSL::Program> vertex_threshold;
    std::shared_ptr<GLSL::Program> vertex_pick;
};

class PlaneRenderer : public OverlayRenderer
{
public:
    PlaneRenderer();
    ~PlaneRenderer() override;
    void load_shaders() override;
    void bind(const std::string& mode, const ViewState& view) override;
    void draw(PlaneRenderObject& object, const ViewState& view);

    std::shared_ptr<GLSL::Program> plane;
    std::shared_ptr<GLSL::Program> plane_depth_clamped;
    bool UnorientedNormals = false;
};

} // namespace Noxa
