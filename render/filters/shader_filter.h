// render/filters/shader_filter.h: ShaderFilter, the filter whose every output
// pixel is computed by a shader program run over the destination with the
// source image as the program's first input (input 1 of the machine). The
// filter owns only a counted reference to the program, the identity of the
// script shader it came from and the four extensions by which its output
// may exceed the source; the pixel work is the shader machine's. Without a
// program it draws nothing and reports failure.
#pragma once

#include <cstdint>

#include "render/filters/surface_filter.h"

class ShaderProgram;

// The script shader a shader filter came from, as the layer above keeps it:
// counted, so that the filter and its copies keep the shader alive. The
// filter compares links by shader() and never looks inside.
class ShaderLink {
 public:
  virtual void addRef() = 0;
  virtual void release() = 0;
  [[nodiscard]] virtual void* shader() const = 0;

 protected:
  ~ShaderLink() = default;
};

class ShaderFilter : public SurfaceFilter {
 public:
  explicit ShaderFilter(std::uint32_t machineContext = 0) : m_machineContext(machineContext) {}
  ~ShaderFilter() override;

  [[nodiscard]] std::int32_t filterType() const override { return kShader; }
  // The source bounds (not the input) grown by the extensions times
  // unitsPerPixel.
  void outputBounds(const SRECT& sourceBounds, const SRECT& input, SRECT& output, std::int32_t unitsPerPixel,
                    const FilterScale& scale) const override;
  // Runs the program over a copy of the source with a transparent one-pixel
  // border, so that samples just outside the source read transparent black.
  bool apply(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
             const SRECT& sourceBounds, const FilterScale& scale) override;
  // destinationRect is in source coordinates and lands in the destination
  // moved by the left and top extensions: destination pixel (x, y) is the
  // program's output for the point (x - left, y - top) of the source canvas.
  // Both canvases must hold 32-bit words; false without a program or for
  // other formats.
  bool applyToSurface(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
                      const SRECT& sourceBounds, const FilterScale& scale, Canvas* extraCanvas,
                      const SRECT* extraRect) override;
  [[nodiscard]] const char* classPath() const override { return "sprax.filters.ShaderFilter"; }
  // The program goes through copyShaderProgram (which gives none here).
  [[nodiscard]] SurfaceFilter* clone() const override;
  // Same type and the same shader; the extensions take no part.
  [[nodiscard]] bool equals(const SurfaceFilter& other) const override;

  // Keeps the program and the shader's link (both counted).
  void setShader(ShaderLink* shader, ShaderProgram* program);
  [[nodiscard]] ShaderProgram* program() const { return m_program; }
  [[nodiscard]] ShaderLink* shaderLink() const { return m_shader; }
  // The linked shader, null without one.
  [[nodiscard]] void* shader() const { return m_shader != nullptr ? m_shader->shader() : nullptr; }

  std::int32_t m_leftExtension = 0;  // pixels
  std::int32_t m_rightExtension = 0;
  std::int32_t m_topExtension = 0;
  std::int32_t m_bottomExtension = 0;

 private:
  ShaderLink* m_shader = nullptr;  // counted
  ShaderProgram* m_program = nullptr;  // counted
  std::uint32_t m_machineContext;
};

// The program a copied filter gets for the one it copies: none on this
// platform, whose programs come only from a translator it does not have.
[[nodiscard]] ShaderProgram* copyShaderProgram(ShaderProgram* program);
