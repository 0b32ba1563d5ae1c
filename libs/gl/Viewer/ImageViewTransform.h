#pragma once
// The mapping between the pixels of a 2D image and the view of an image viewer. Image
// coordinates have the pixel centres at whole numbers, (0, 0) at the top-left pixel and y going
// down; view coordinates have the image centre at the origin, y going up and one unit per pixel.
// Quarter turns rotate the image about its centre in the view.

#include "base/Utils/VectorTypes.h"

#include <Eigen/Core>

namespace Noxa {

class ImageViewTransform
{
public:
    ImageViewTransform();

    // Centres a width x height image at the origin with y flipped, unrotated.
    void reset(int width, int height);
    // Rotates the view of the image by -quarterTurns x 90 degrees (clockwise on screen for
    // positive turns), exactly.
    void rotate(int quarterTurns);

    const Eigen::Matrix3f& imageToView() const { return m_image_to_view; }
    const Eigen::Matrix3f& viewToImage() const { return m_view_to_image; }
    Vec2f toView(const Vec2f& image) const;
    Vec2f toImage(const Vec2f& view) const;

    // Width and height the image covers in the view: swapped after an odd number of turns.
    Vec2f viewExtent() const;
    int imageWidth() const { return m_width; }
    int imageHeight() const { return m_height; }

private:
    Eigen::Matrix3f m_image_to_view;
    Eigen::Matrix3f m_view_to_image;
    int m_width = 0;
    int m_height = 0;
    int m_quarter_turns = 0; // modulo 4
};

} // namespace Noxa
