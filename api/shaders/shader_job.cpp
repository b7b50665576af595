// api/shaders/shader_job.cpp: the ShaderJob natives (start, progress, the
// target) and the completion that copies a finished job's rows into its
// BitmapData (8-bit pixels in the canvas's own row layout), ByteArray or
// Vector.<Number>.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "api/shaders/shader_job_manager.h"
#include "api/display/bitmap_data_object.h"
#include "api/display/shader_objects.h"
#include "api/net/byte_array_object.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/gpu/canvas.h"
#include "render/shaders/shader_program.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/dud_core.h"

namespace zemplar {

// Runs one shader job from script's call to the filled target. start checks the shader and target,
// compiles the program, fixes the sizes, allocates a zeroed buffer and queues the job with the
// player's ShaderJobManager. Worker threads then write their bands of rows into that buffer, and
// the manager calls complete once the job has left the queue. The target object itself is touched
// only in complete, so workers never write to script-visible memory. The done mask, progress and
// cancel flag are atomics because both sides use them.
ShaderJobObject::~ShaderJobObject() {
  freeOutput();
  m_byteArrayTarget = nullptr;
  m_bitmapDataTarget = nullptr;
  m_vectorTarget = nullptr;
  m_next = nullptr;
  storeShaderProgram(m_program, nullptr);
  DudCore::clearAtomField(&m_target);
  m_shader = nullptr;
}

void ShaderJobObject::set_target(Atom target) {
  if (target == m_target) return;
  DudCore::atomWriteBarrier(Vxgc::GC::getGC(this), this, &m_target, target);
}

// The workers' machines advance the row count while they run, and complete sets it to the full
// height, so 50 rows of 100 read as 0.5. The division is in double, so a height of 0 does not
// trap.
double ShaderJobObject::get_progress() {
  return double(m_progressRows.load(std::memory_order_relaxed)) / double(m_height);
}

// m_outputBlock owns the memory, while m_output is only an aligned address inside it, so the block
// is what gets freed. Clearing both makes a second call harmless, which complete relies on.
void ShaderJobObject::freeOutput() {
  Vxgc::systemFreeIfSet(m_outputBlock);
  m_outputBlock = nullptr;
  m_output = nullptr;
}

// Checks run before anything is queued, and m_started is set only after enqueue, so a start that
// throws can be tried again. A second start after a successful one throws error 2172.
void ShaderJobObject::start(bool waitForCompletion) {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  if (m_started) core->throwPlayerError(toplevel->argumentErrorClass(), 2172);
  toplevel->checkNull(m_shader.get(), "shader");
  ShaderObject* shader = m_shader;
  if (shader->get_data() == nullptr) core->throwPlayerError(toplevel->argumentErrorClass(), 2171);
  if (atom::isNull(m_target)) toplevel->checkNull(nullptr, "target");
  const Atom target = m_target;
  const bool isBitmapData = toplevel->isPlayerClassInstance(target, kBitmapDataClass);
  const bool isByteArray = toplevel->isPlayerClassInstance(target, kByteArrayClass);
  const bool isVector = atom::isNonNull(target, AtomKind::Object) &&
                        dynamic_cast<DoubleVectorObject*>(atom::pointer<ScriptObject>(target)) != nullptr;
  // Drops any program kept from an earlier failed attempt before throwing error 2004.
  auto invalid = [&] {
    storeShaderProgram(m_program, nullptr);
    core->throwPlayerError(toplevel->argumentErrorClass(), 2004);
  };
  if (!isBitmapData && !isByteArray && !isVector) invalid();
  ScriptObject* object = atom::pointer<ScriptObject>(target);
  // A bitmap gives the job its size and its rows' layout; it needs pixels
  // of its own (a symbol's shared pixels, or none after dispose, refuse).
  const Canvas* canvas = nullptr;
  if (isBitmapData) {
    const BitmapDataSurface* surface = static_cast<BitmapDataObject*>(object)->surface();
    canvas = surface != nullptr ? surface->canvas() : nullptr;
    if (canvas == nullptr || canvas->rowBytes <= 0) invalid();
    // The bitmap's own size replaces whatever width and height script had set.
    m_width = canvas->width;
    m_height = canvas->height;
  }
  if (m_width < 1 || m_height < 1 || m_width > kMaxSide || m_height > kMaxSide) invalid();
  ShaderProgram* program = compileShaderProgram(shader->get_data(), 1, shader->precision());
  // A shader without a program has nothing to run.
  if (program == nullptr) invalid();
  storeShaderProgram(m_program, program);
  m_channels = std::int32_t(program->outputChannels());
  // In 64 bits: height x row bytes overflows 32 bits for large jobs, and
  // the result must fit a ByteArray's or Vector's 32-bit length.
  const std::uint64_t rowBytes = isBitmapData ? std::uint64_t(canvas->rowBytes)
                                              : (std::uint64_t(m_channels) * std::uint64_t(m_width) * 4 + 15) &
                                                    ~std::uint64_t(15);
  // Float rows are padded to 16 bytes, but the result is counted without padding. With 3 channels,
  // width 5 and height 10, a row holds 60 bytes and takes 64, so the result is 600 bytes and the
  // buffer 640 + 64 = 704.
  const std::uint64_t resultBytes = isBitmapData ? std::uint64_t(m_height) * rowBytes
                                                 : std::uint64_t(m_channels) * std::uint64_t(m_width) *
                                                       std::uint64_t(m_height) * 4;
  const std::uint64_t bufferBytes = std::uint64_t(m_height) * rowBytes + 64;
  // At most one of these three is non-null. The workers choose 8-bit or float output by the bitmap
  // one, and complete chooses its copy branch by them.
  m_byteArrayTarget = isByteArray ? object : nullptr;
  m_vectorTarget = isVector ? object : nullptr;
  m_bitmapDataTarget = isBitmapData ? object : nullptr;
  m_rowBytes = std::int32_t(rowBytes);
  // The workers and the copy use these run sizes, which stay as they were at the start.
  m_runWidth = m_width;
  m_runHeight = m_height;
  DudCore::atomWriteBarrier(Vxgc::GC::getGC(this), this, &m_target, target);
  // Also leaves m_outputBlock null, so a result too large for 32 bits skips the allocation and
  // ends in the same error 1000 as a failed one.
  freeOutput();
  if (resultBytes <= std::numeric_limits<std::uint32_t>::max()) {
    // Zeroed: components a program leaves unwritten read as 0, not as old
    // memory.
    m_outputBlock = Vxgc::systemAlloc(std::size_t(bufferBytes) + 16, Vxgc::kZero | Vxgc::kCanFail);
  }
  if (m_outputBlock == nullptr) core->throwPlayerError(toplevel->errorClass(), 1000);
  // Rounds up to a 16-byte boundary, which the 16 extra bytes allow for: a block at 0x1008 gives
  // 0x1010.
  m_output = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(m_outputBlock) + 15) &
                                             ~std::uintptr_t(15));
  // Must be cleared before enqueue, since workers skip a job whose bit is already set.
  m_doneMask.store(0, std::memory_order_relaxed);
  m_progressRows.store(0, std::memory_order_relaxed);
  ShaderJobManager* manager = ShaderJobManager::forPlayer(*getCorePlayer());
  manager->enqueue(this);
  m_started = true;
  // Completes the jobs queued earlier too, and dispatches no events for them. An error from a
  // completion leaves through this call.
  if (waitForCompletion) manager->waitAll();
}

void ShaderJobObject::complete(bool dispatch) {
  m_progressRows.store(std::uint32_t(m_height), std::memory_order_relaxed);
  // A cancelled job leaves its target untouched and sends no event.
  if (m_cancelled.load(std::memory_order_relaxed) != 0) {
    freeOutput();
    return;
  }
  // The buffer goes whatever happens below (a fixed vector throws).
  struct FreeOnExit {
    ShaderJobObject& job;
    ~FreeOnExit() { job.freeOutput(); }
  } freeOnExit{*this};
  PlayerDudCore* core = playerCore();
  if (auto* bitmap = static_cast<BitmapDataObject*>(m_bitmapDataTarget.get())) {
    BitmapDataSurface* surface = bitmap->surface();
    Canvas* canvas = surface != nullptr ? surface->canvas() : nullptr;
    // Disposed meanwhile: nothing to fill and nobody told.
    if (canvas == nullptr || canvas->rowBytes <= 0) return;
    bitmap->lock();
    if (canvas->lock(nullptr)) {
      // The canvas may differ from the one seen at start, so the smaller row size and height keep
      // the copy inside both buffers.
      const std::size_t bytes = std::size_t(std::min(m_rowBytes, canvas->rowBytes));
      const std::int32_t rows = std::min(m_runHeight, canvas->height);
      std::uint8_t* base = canvas->getBaseAddress();
      for (std::int32_t row = 0; row < rows; ++row) {
        // A bottom-up canvas stores its last row first: with height 10, row 0 goes to memory row
        // 9.
        const std::int32_t to = canvas->isBottomUp() ? canvas->height - 1 - row : row;
        std::memcpy(base + std::size_t(to) * std::size_t(canvas->rowBytes),
                    m_output + std::size_t(row) * std::size_t(m_rowBytes), bytes);
      }
      canvas->unlock(true);
    }
    // Releases the buffer before listeners run script; the guard's later call then finds nothing
    // to free.
    freeOutput();
    bitmap->unlock(nullptr);
    if (dispatch) dispatchShaderEvent(core->internConstantString("complete"), false, false, bitmap, nullptr, nullptr);
    return;
  }
  const std::size_t rowFloats = std::size_t(m_runWidth) * std::size_t(m_channels);
  if (auto* bytes = static_cast<ByteArrayObject*>(m_byteArrayTarget.get())) {
    ByteArrayFile& file = bytes->file();
    // The length is set first because the little-endian branch copies straight into the array's
    // storage. Row padding is left out.
    bytes->set_length(std::uint32_t(rowFloats * 4 * std::size_t(m_runHeight)));
    file.setPosition(0);
    for (std::int32_t row = 0; row < m_runHeight; ++row) {
      const std::uint8_t* from = m_output + std::size_t(row) * std::size_t(m_rowBytes);
      if (file.isLittleEndian()) {
        std::memcpy(file.data() + std::size_t(row) * rowFloats * 4, from, rowFloats * 4);
        continue;
      }
      // Writes each float's bits as a 32-bit word in the array's byte order, moving on from
      // position 0.
      for (std::size_t k = 0; k < rowFloats; ++k) {
        std::uint32_t word;
        std::memcpy(&word, from + 4 * k, 4);
        file.writeU32(word);
      }
    }
    freeOutput();
    if (dispatch) dispatchShaderEvent(core->internConstantString("complete"), false, false, nullptr, bytes, nullptr);
    return;
  }
  if (auto* vector = static_cast<DoubleVectorObject*>(m_vectorTarget.get())) {
    const std::uint32_t count = std::uint32_t(rowFloats * std::size_t(m_runHeight));
    // Clears the surplus before resizing: with count 150 and length 200, elements 150 to 199
    // become 0, even in a fixed vector that then refuses the new length.
    for (std::uint32_t i = count; i < vector->length(); ++i) vector->setElementAt(i, 0);
    // A fixed vector of another length refuses (RangeError 1126).
    if (vector->length() != count) vector->set_length(count);
    std::uint32_t index = 0;
    for (std::int32_t row = 0; row < m_runHeight; ++row) {
      const std::uint8_t* from = m_output + std::size_t(row) * std::size_t(m_rowBytes);
      for (std::size_t k = 0; k < rowFloats; ++k) {
        float value;
        // Copies the bits out rather than casting the byte pointer, then widens the float to a
        // Number.
        std::memcpy(&value, from + 4 * k, 4);
        vector->setElementAt(index++, double(value));
      }
    }
    freeOutput();
    if (dispatch) dispatchShaderEvent(core->internConstantString("complete"), false, false, nullptr, nullptr, vector);
  }
}

}  // namespace zemplar
