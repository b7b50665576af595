// render/surface/surface_3d.cpp: the 3D state record of a display object.
#include "render/surface/surface_3d.h"

Surface3D::Surface3D(SubDisp* owner) : m_owner(owner) {
  m_matrix.setDiagonal(1.0f);
  m_worldMatrix.setDiagonal(1.0f);
  rectSetEmpty(m_projectedBounds);
  rectSetEmpty(m_quadBounds);
}

void Surface3D::setRotationScale(const double rotationRadians[3], const double scale[3]) {
  constexpr double kDegreesPerRadian = 57.29577951308232;
  m_rotationX = rotationRadians[0] * kDegreesPerRadian;
  m_rotationY = rotationRadians[1] * kDegreesPerRadian;
  m_rotationZ = rotationRadians[2] * kDegreesPerRadian;
  m_scaleX = scale[0];
  m_scaleY = scale[1];
  m_scaleZ = scale[2];
  m_decomposed = true;
}

Surface3D::~Surface3D() = default;
