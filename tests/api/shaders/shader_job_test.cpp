// Shader jobs: the checks of start, the bands of the workers, completion
// into BitmapDatas, ByteArrays and Vector.<Number>s with and without events, cancelling,
// progress, sizes beyond 32 bits and the manager's shut-down. Programs come
// from the test assembler, attached to the shader's data in place of a
// translator.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "api/shaders/shader_job_manager.h"
#include "api/display/bitmap_data_object.h"
#include "api/display/shader_objects.h"
#include "api/net/byte_array_object.h"
#include "render/shaders/shader_program.h"
#include "tests/api/display/drawing_test_support.h"
#include "tests/render/shaders/shader_assembler.h"

namespace display_api_test {
namespace {


constexpr std::uint32_t kShaderJobClassId = 368;

class ShaderJobTest : public ::testing::Test, public DrawingFixture {
 protected:
  // This body runs before the bases are destroyed, so the manager stops its work while the player
  // still exists. The pointer is null when a test never asked for a manager.
  ~ShaderJobTest() override {
    if (stage.player->m_shaderJobManager != nullptr) stage.player->m_shaderJobManager->shutdown();
  }
  // Folds class and id into one string such as "ArgumentError 2172", or "none" when nothing was
  // thrown, so that a case table can state its expectation as a single literal.
  std::string errorOf(const std::function<void()>& f) {
    const vm_test::ThrownError e = thrownBy(f);
    return e.thrown ? e.className + " " + std::to_string(e.id) : "none";
  }
  // Tests call this before their first start so that the worker count is theirs. Later calls with
  // the same count are used to reach the same queue again.
  ShaderJobManager& manager(std::int32_t workers) { return *ShaderJobManager::forPlayer(*stage.player, workers); }
  // A Shader whose data gives a program writing, for each pixel, its x and
  // y (and 7, 9 with more channels).
  ScriptObject* coordinateShader(std::uint32_t channels = 2) {
    // The ByteArray argument gives the shader a data object to attach to; a shader made without it
    // is refused by start with error 2171.
    ScriptObject* shader = make(ShaderObject::kPlayerClassId, {make(ShaderJobObject::kByteArrayClass)->toAtom()});
    // Output begins at register 0 and takes one register per channel: 2 channels give x, y and 3
    // give x, y, 7. Coordinates are those of pixel centres, so the first pixel has x = 0.5.
    ShaderProgram* program = shader_test::makeProgram(shader_test::Assembler(3, channels)
                                                          .coordX(0)
                                                          .coordY(1)
                                                          .constant(2, 7.0f)
                                                          .constant(3, 9.0f)
                                                          .output(0)
                                                          .nextGroup()
                                                          .finish());
    atom::pointer<ShaderDataObject>(get(shader, "data"))->attachProgramForTesting(program);
    // Gives up this function's own reference once the program is attached; from here on the
    // shader's data has to keep it alive.
    program->release();
    return shader;
  }
  // A Shader whose program writes the pixel ((x + 0.5) / 8, (y + 0.5) / 8,
  // 0, 1) as red, green, blue and alpha.
  ScriptObject* gradientShader() {
    ScriptObject* shader = make(ShaderObject::kPlayerClassId, {make(ShaderJobObject::kByteArrayClass)->toAtom()});
    // Register 4 holds the factor 0.125 that scales registers 0 and 1 in place: x = 5 gives 5.5 *
    // 0.125 = 0.6875. Registers 2 and 3 supply the constant blue and alpha.
    ShaderProgram* program = shader_test::makeProgram(shader_test::Assembler(4, 4)
                                                          .coordX(0)
                                                          .coordY(1)
                                                          .constant(4, 0.125f)
                                                          .binary(3, 0, 4)
                                                          .binary(3, 1, 4)
                                                          .constant(2, 0.0f)
                                                          .constant(3, 1.0f)
                                                          .output(0)
                                                          .nextGroup()
                                                          .finish());
    atom::pointer<ShaderDataObject>(get(shader, "data"))->attachProgramForTesting(program);
    program->release();
    return shader;
  }
  // The word gradientShader gives the pixel (x, y).
  static std::uint32_t gradientPixel(int x, int y) {
    // Rounds to the nearest 8-bit level: 0 gives 15.94, so 16, and 5 gives 175.3, so 175. Pixel
    // (0, 0) is therefore 0xFF101000. Coordinates must stay within 0 to 7, since 8 would give 271
    // and spill into the neighbouring channel.
    const auto level = [](int i) { return std::uint32_t(std::lround((i + 0.5) / 8.0 * 255.0)); };
    return 0xFF000000u | level(x) << 16 | level(y) << 8;
  }
  BitmapDataObject* bitmapData(int width, int height) {
    return static_cast<BitmapDataObject*>(
        make(ShaderJobObject::kBitmapDataClass, {core->intToAtom(width), core->intToAtom(height)}));
  }
  std::uint32_t pixel32(BitmapDataObject* b, int x, int y) {
    // The conversion to unsigned lets the result be compared with words such as 0xFF101000, whose
    // top bit is set by the alpha.
    return std::uint32_t(core->toUint32(call(b, "getPixel32", {core->intToAtom(x), core->intToAtom(y)})));
  }
  ScriptObject* job(ScriptObject* shader, ScriptObject* target, double width, double height) {
    return make(kShaderJobClassId, {shader->toAtom(), target->toAtom(), num(width), num(height)});
  }
  // The x, y pairs of a width x height result, row by row.
  static std::vector<double> coordinates(int width, int height) {
    // Two values per pixel at its centre, so this matches only the two-channel coordinateShader: 2
    // x 1 gives 0.5, 0.5, 1.5, 0.5.
    std::vector<double> out;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        out.push_back(x + 0.5);
        out.push_back(y + 0.5);
      }
    }
    return out;
  }
  static std::vector<double> elements(DoubleVectorObject* v) {
    return std::vector<double>(v->elements(), v->elements() + v->length());
  }
  // Polls as the play step does until the queue is empty.
  void pollUntilDone(ShaderJobManager& m) {
    // The limit of 2000 rounds, at least two seconds of sleeping, turns a job that never finishes
    // into a failure. It cannot interrupt a poll that blocks.
    for (int i = 0; i < 2000 && m.head() != nullptr; ++i) {
      m.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A fatal assertion leaves only this helper, so the calling test still runs the statements
    // after its call.
    ASSERT_EQ(m.head(), nullptr) << "the jobs did not finish";
  }
};

TEST_F(ShaderJobTest, BandsSplitRowsAmongWorkers) {
  struct Case {
    std::int32_t height, workers;
    std::vector<ShaderJobManager::Band> bands;
  };
  // The listed bands agree with a start row of height * i / workers rounded down: 10 rows on 3
  // workers start at 0, 3 and 6, leaving 4 for the last. With more workers than rows some bands
  // are empty. The 32767 case lists no bands and relies on the coverage checks alone.
  const Case cases[] = {
      {3, 4, {{0, 0}, {0, 1}, {1, 1}, {2, 1}}},
      {8, 1, {{0, 8}}},
      {10, 3, {{0, 3}, {3, 3}, {6, 4}}},
      {32767, 16, {}},
  };
  for (const Case& c : cases) {
    std::int32_t covered = 0;
    for (std::int32_t i = 0; i < c.workers; ++i) {
      const ShaderJobManager::Band band = ShaderJobManager::bandOf(c.height, i, c.workers);
      if (!c.bands.empty()) {
        EXPECT_EQ(band.row, c.bands[i].row) << c.height << " " << i;
        EXPECT_EQ(band.rows, c.bands[i].rows) << c.height << " " << i;
      }
      // Each band must start where the one before it ended, empty ones included. Together with the
      // final total this shows that no row is skipped or given to two workers.
      EXPECT_EQ(band.row, covered);
      covered += band.rows;
    }
    EXPECT_EQ(covered, c.height);
  }
}

TEST_F(ShaderJobTest, WaitingFillsTheTargetWithoutEvents) {
  ASSERT_EQ(manager(4).workerCount(), 4);
  DoubleVectorObject* target = numbers({});
  ScriptObject* j = job(coordinateShader(), target, 7, 3);
  listen(j, "complete", 1);
  EXPECT_EQ(getNumber(j, "progress"), 0.0);
  // A true argument makes start wait: the target is filled when the call returns, without a poll.
  // The listener is there only to show that this path sends no event.
  call(j, "start", {atom::kTrue});
  EXPECT_EQ(elements(target), coordinates(7, 3)) << "3 rows on 4 workers; 4 lanes then 3";
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(getNumber(j, "progress"), 1.0);
  // A job starts once only; its second start is refused even though the job is no longer queued.
  EXPECT_EQ(errorOf([&] { call(j, "start"); }), "ArgumentError 2172") << "also after completion";
}

// A bitmap target sizes the job itself and takes the program's 8-bit
// pixels row by row; one disposed while its job ran is left alone, without
// an event.
TEST_F(ShaderJobTest, BitmapDataTargetsTakeTheirOwnSizeAndPixels) {
  ShaderJobManager& m = manager(2);
  BitmapDataObject* target = bitmapData(6, 5);
  // The 99 x 1 passed here is wrong on purpose, as start has to replace it with the bitmap's 6 x
  // 5.
  ScriptObject* j = job(gradientShader(), target, 99, 1);
  listen(j, "complete", 1);
  call(j, "start");
  // Read before any poll, so the new size must have been stored by start itself and not by the
  // completion.
  EXPECT_EQ(getNumber(j, "width"), 6.0);
  EXPECT_EQ(getNumber(j, "height"), 5.0);
  pollUntilDone(m);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], (Heard{1, "complete", j}));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(pixel32(target, x, y), gradientPixel(x, y)) << x << "," << y;

  BitmapDataObject* gone = bitmapData(3, 3);
  // A size of 0 x 0 does no harm here, because the bitmap supplies 3 x 3 before the job runs.
  ScriptObject* late = job(gradientShader(), gone, 0, 0);
  listen(late, "complete", 2);
  call(late, "start");
  // Results reach a target only when the job is completed, here by a poll. Disposing before the
  // first poll therefore means that the bitmap is gone at completion, however far the workers have
  // got.
  call(gone, "dispose");
  pollUntilDone(m);
  EXPECT_EQ(heard.size(), 1u) << "no event for a disposed target";
}

TEST_F(ShaderJobTest, PollCompletesInQueueOrderWithEvents) {
  ShaderJobManager& m = manager(3);
  // The result needs 3 * 2 pixels * 2 channels = 12 elements, so these 20 must shrink, while the
  // empty second vector must grow to 10.
  DoubleVectorObject* first = numbers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
  DoubleVectorObject* second = numbers({});
  ScriptObject* a = job(coordinateShader(), first, 3, 2);
  ScriptObject* b = job(coordinateShader(), second, 1, 5);
  listen(a, "complete", 1);
  listen(b, "complete", 2);
  call(a, "start");
  call(b, "start");
  pollUntilDone(m);
  ASSERT_EQ(heard.size(), 2u);
  // Events follow the order of the starts, whichever job's workers finish first.
  EXPECT_EQ(heard[0], (Heard{1, "complete", a}));
  EXPECT_EQ(heard[1], (Heard{2, "complete", b}));
  EXPECT_EQ(elements(first), coordinates(3, 2)) << "a longer vector is cut to the result";
  EXPECT_EQ(elements(second), coordinates(1, 5));
}

TEST_F(ShaderJobTest, WaitingCompletesEarlierJobsWithoutTheirEvents) {
  manager(2);
  DoubleVectorObject* first = numbers({});
  DoubleVectorObject* second = numbers({});
  ScriptObject* a = job(coordinateShader(), first, 5, 5);
  ScriptObject* b = job(coordinateShader(), second, 2, 2);
  listen(a, "complete", 1);
  listen(b, "complete", 2);
  call(a, "start");
  // Waiting for b also completes a, which was queued before it. That fills a's target without a
  // poll, and a's listener is not called either.
  call(b, "start", {atom::kTrue});
  EXPECT_EQ(elements(first), coordinates(5, 5));
  EXPECT_EQ(elements(second), coordinates(2, 2));
  EXPECT_TRUE(heard.empty());
}

// A "complete" listener that starts and waits for another job: the poll
// that dispatched the event must not hold what the workers need. A hang
// ends the process (the waiting thread cannot be stopped) as a failure.
TEST_F(ShaderJobTest, ACompleteListenerMayStartAJobAndWaitForIt) {
  ShaderJobManager& m = manager(2);
  DoubleVectorObject* first = numbers({});
  DoubleVectorObject* second = numbers({});
  DoubleVectorObject* third = numbers({});
  ScriptObject* a = job(coordinateShader(), first, 4, 4);
  ScriptObject* b = job(coordinateShader(), second, 3, 3);
  ScriptObject* c = job(coordinateShader(), third, 2, 6);
  // This listener runs inside m.poll() on the test's own thread, so the waiting start is nested in
  // the poll that is still completing a.
  listen(a, "complete", 1, [&](EventObject*) { call(b, "start", {atom::kTrue}); });
  listen(c, "complete", 3);
  call(a, "start");
  call(c, "start");
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::thread guard([&] {
    std::unique_lock<std::mutex> held(lock);
    // The predicate covers spurious wake-ups and a notification sent before this thread began to
    // wait. It is false only if 60 seconds pass without done being set.
    if (finished.wait_for(held, std::chrono::seconds(60), [&] { return done; })) return;
    std::fprintf(stderr, "the poll never returned: a listener's waiting start hangs\n");
    // Ends the process at once, without running destructors or exit handlers, which might
    // themselves wait for the blocked thread.
    std::_Exit(1);
  });
  pollUntilDone(m);
  {
    // The flag is set under the mutex that the guard holds while testing it; otherwise the
    // notification could fall between the guard's test and its sleep and be lost.
    const std::lock_guard<std::mutex> held(lock);
    done = true;
  }
  finished.notify_one();
  // The guard uses this function's locals by reference, so it must end before they do. Destroying
  // a thread that was not joined would also terminate the process.
  guard.join();
  EXPECT_EQ(elements(second), coordinates(3, 3));
  EXPECT_EQ(elements(third), coordinates(2, 6));
  ASSERT_EQ(heard.size(), 1u) << "c, queued behind b, completed with b's wait, without its event";
  EXPECT_EQ(heard[0], (Heard{1, "complete", a}));
}

TEST_F(ShaderJobTest, ByteArraysTakeTheirEndianness) {
  manager(2);
  for (const char* endian : {"littleEndian", "bigEndian"}) {
    ScriptObject* bytes = make(ShaderJobObject::kByteArrayClass);
    set(bytes, "endian", str(endian)->toAtom());
    ScriptObject* j = job(coordinateShader(3), bytes, 2, 1);
    call(j, "start", {atom::kTrue});
    ByteArrayFile& file = static_cast<ByteArrayObject*>(bytes)->file();
    // 2 pixels of 3 channels at 4 bytes each make 24 bytes.
    ASSERT_EQ(file.length(), 24u) << endian;
    const bool little = std::strcmp(endian, "littleEndian") == 0;
    // The position left behind depends on the byte order: at the start for little endian, past the
    // last byte for big endian.
    EXPECT_EQ(file.position(), little ? 0u : 24u) << endian;
    // Pixel (0, 0) gives 0.5, 0.5, 7 and pixel (1, 0) gives 1.5, 0.5, 7.
    const float expected[6] = {0.5f, 0.5f, 7.0f, 1.5f, 0.5f, 7.0f};
    for (int k = 0; k < 6; ++k) {
      std::uint32_t word;
      std::memcpy(&word, file.data() + 4 * k, 4);
      // The swap presumes a little-endian host. Big-endian 0.5 is stored as 3F 00 00 00, loads as
      // 0x0000003F and swaps back to 0x3F000000. Copying with memcpy avoids alignment and aliasing
      // trouble.
      if (!little) word = __builtin_bswap32(word);
      float value;
      std::memcpy(&value, &word, 4);
      EXPECT_EQ(value, expected[k]) << endian << " " << k;
    }
  }
}

TEST_F(ShaderJobTest, StartRefusesBadJobs) {
  manager(1);
  ScriptObject* shader = coordinateShader();
  ScriptObject* noData = make(ShaderObject::kPlayerClassId);
  // This shader has a data object but no program attached, unlike noData, and the two get
  // different errors: 2004 here, 2171 there.
  ScriptObject* noProgram = make(ShaderObject::kPlayerClassId, {make(ShaderJobObject::kByteArrayClass)->toAtom()});
  DoubleVectorObject* v = numbers({});
  BitmapDataObject* disposed = bitmapData(2, 2);
  call(disposed, "dispose");
  struct Case {
    const char* name;
    Atom shader;
    Atom target;
    double width, height;
    const char* error;
  };
  // The greatest accepted width is 32767: 32768 gives 2004, while 32767 x 32767 passes the size
  // check and fails later with 1000. Its result would take 1073676289 pixels * 8 bytes, about 8.6
  // billion, against the 4294967296 that 32 bits can count.
  const Case cases[] = {
      {"no_shader", atom::kNullObject, v->toAtom(), 1, 1, "TypeError 2007"},
      {"no_byte_code", noData->toAtom(), v->toAtom(), 1, 1, "ArgumentError 2171"},
      {"no_target", shader->toAtom(), atom::kNullObject, 1, 1, "TypeError 2007"},
      {"number_target", shader->toAtom(), num(3), 1, 1, "ArgumentError 2004"},
      {"int_vector_target", shader->toAtom(), ints({1})->toAtom(), 1, 1, "ArgumentError 2004"},
      {"height_zero", shader->toAtom(), make(ShaderJobObject::kByteArrayClass)->toAtom(), 10, 0, "ArgumentError 2004"},
      {"width_past_descriptors", shader->toAtom(), v->toAtom(), 32768, 1, "ArgumentError 2004"},
      {"no_program", noProgram->toAtom(), v->toAtom(), 1, 1, "ArgumentError 2004"},
      {"no_program_for_a_bitmap", noProgram->toAtom(), bitmapData(2, 2)->toAtom(), 1, 1, "ArgumentError 2004"},
      {"disposed_bitmap", shader->toAtom(), disposed->toAtom(), 1, 1, "ArgumentError 2004"},
      // 32767 x 32767 pixels of 2 floats: the buffer's size overflows 32
      // bits and the result no ByteArray or Vector can hold.
      {"result_past_32_bits", shader->toAtom(), v->toAtom(), 32767, 32767, "Error 1000"},
  };
  for (const Case& c : cases) {
    // The values are set as properties on an empty job, so that the error caught below is the one
    // start throws and not one from the constructor.
    ScriptObject* j = make(kShaderJobClassId);
    set(j, "shader", c.shader);
    set(j, "target", c.target);
    set(j, "width", num(c.width));
    set(j, "height", num(c.height));
    EXPECT_EQ(errorOf([&] { call(j, "start"); }), c.error) << c.name;
    // A refusal must come before the job is queued, or the next case would begin with this one
    // still at the head.
    EXPECT_EQ(manager(1).head(), nullptr) << c.name << ": nothing queued";
  }
  // A refused job may start once the cause is mended.
  ScriptObject* j = job(shader, v, 1, 0);
  EXPECT_EQ(errorOf([&] { call(j, "start"); }), "ArgumentError 2004");
  set(j, "height", num(1));
  // The same job object is used again: a refused start does not count as its one start, so error
  // 2172 does not appear.
  call(j, "start", {atom::kTrue});
  EXPECT_EQ(elements(v), coordinates(1, 1));
}

TEST_F(ShaderJobTest, AFixedVectorOfAnotherLengthThrows1126) {
  manager(2);
  // The job yields 3 * 1 * 2 = 6 elements, which a vector fixed at 4 can neither grow to nor hold.
  DoubleVectorObject* fixed = numbers({0, 0, 0, 0});
  fixed->set_fixed(true);
  ScriptObject* j = job(coordinateShader(), fixed, 3, 1);
  // With a waiting start the completion happens inside the call, so its error reaches the caller
  // directly.
  EXPECT_EQ(errorOf([&] { call(j, "start", {atom::kTrue}); }), "RangeError 1126");
  EXPECT_EQ(manager(2).head(), nullptr) << "the job left the queue";
  // Completed by the play step, the error is reported as uncaught and the
  // queue goes on.
  DoubleVectorObject* fixedToo = numbers({0});
  fixedToo->set_fixed(true);
  DoubleVectorObject* after = numbers({});
  // Neither of these starts waits, so both return before the length is checked, and the error
  // arises later, inside a poll.
  call(job(coordinateShader(), fixedToo, 3, 1), "start");
  call(job(coordinateShader(), after, 1, 1), "start");
  pollUntilDone(manager(2));
  // The failed completion must leave the old contents whole, with no partial result written.
  EXPECT_EQ(elements(fixedToo), std::vector<double>{0});
  EXPECT_EQ(elements(after), coordinates(1, 1));
  // The right length needs no change and passes.
  DoubleVectorObject* exact = numbers({0, 0, 0, 0, 0, 0});
  exact->set_fixed(true);
  call(job(coordinateShader(), exact, 3, 1), "start", {atom::kTrue});
  EXPECT_EQ(elements(exact), coordinates(3, 1));
}

TEST_F(ShaderJobTest, CancelledJobsLeaveTheTargetAndSendNothing) {
  ShaderJobManager& m = manager(2);
  DoubleVectorObject* before = numbers({42});
  DoubleVectorObject* after = numbers({43});
  ScriptObject* early = job(coordinateShader(), before, 4, 4);
  ScriptObject* late = job(coordinateShader(), after, 4, 4);
  listen(early, "complete", 1);
  listen(late, "complete", 2);
  // Cancelling before the start is remembered: the start that follows raises no error, but the job
  // does not deliver anything.
  call(early, "cancel");
  call(early, "start");
  call(late, "start");
  // The workers may already have computed some or all of the rows by now. The target is still
  // untouched, since it is written only at completion.
  call(late, "cancel");
  pollUntilDone(m);
  EXPECT_EQ(elements(before), std::vector<double>{42});
  EXPECT_EQ(elements(after), std::vector<double>{43});
  EXPECT_TRUE(heard.empty());
  // A cancelled job counts as finished, so its progress reads 1 although nothing was delivered.
  EXPECT_EQ(getNumber(early, "progress"), 1.0);
}

TEST_F(ShaderJobTest, ANarrowJobRunsOnlyTheRemainder) {
  ShaderJobManager& m = manager(1);
  DoubleVectorObject* target = numbers({});
  // Pixels are computed 4 lanes at a time, so a width of 3 has no full group and every row is
  // handled by the remainder pass.
  ScriptObject* j = job(coordinateShader(), target, 3, 4);
  call(j, "start");
  // With one worker, a mask of 1 means that its whole band is done. The loop must not poll,
  // because that could complete the job and take it off the queue, leaving no head to ask.
  for (int i = 0; i < 2000 && m.head()->doneMask() != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(getNumber(j, "progress"), 0.0) << "the remainder pass counts no rows";
  pollUntilDone(m);
  EXPECT_EQ(getNumber(j, "progress"), 1.0);
  EXPECT_EQ(elements(target), coordinates(3, 4));
}

TEST_F(ShaderJobTest, SizesSetWhileQueuedDoNotReachTheRunningJob) {
  ShaderJobManager& m = manager(2);
  DoubleVectorObject* target = numbers({});
  ScriptObject* j = job(coordinateShader(), target, 2, 2);
  call(j, "start");
  // The buffer was made for 2 x 2: the workers and the completion keep to it.
  set(j, "width", num(300));
  set(j, "height", num(300));
  pollUntilDone(m);
  EXPECT_EQ(elements(target), coordinates(2, 2));
  // The script sees the size it set, while the result above still has the 8 values of 2 x 2.
  // Completion does not write the running size back to the job.
  EXPECT_EQ(getNumber(j, "width"), 300.0);
}

TEST_F(ShaderJobTest, ShutdownDropsTheQueue) {
  ShaderJobManager& m = manager(2);
  DoubleVectorObject* target = numbers({5});
  ScriptObject* j = job(coordinateShader(), target, 64, 64);
  listen(j, "complete", 1);
  call(j, "start");
  // A start that does not wait leaves the job at the head until something completes it, even if
  // the workers are already through.
  ASSERT_EQ(m.head(), static_cast<ShaderJobObject*>(j));
  m.shutdown();
  EXPECT_EQ(m.head(), nullptr);
  // Polling after the shut-down has to cope with the empty queue and must not deliver the dropped
  // job.
  m.poll();
  EXPECT_EQ(elements(target), std::vector<double>{5}) << "never completed";
  EXPECT_TRUE(heard.empty());
}

TEST_F(ShaderJobTest, ShaderInputsTakeOnlyImageData) {
  constexpr std::uint32_t kShaderInputClassId = 221;
  ScriptObject* input = make(kShaderInputClassId);
  EXPECT_EQ(errorOf([&] { set(input, "input", atom::kNullObject); }), "ArgumentError 2004");
  // The element type matters: a vector of ints is refused, while the vector of Numbers further
  // down is accepted.
  EXPECT_EQ(errorOf([&] { set(input, "input", ints({1})->toAtom()); }), "ArgumentError 2004");
  EXPECT_EQ(errorOf([&] { set(input, "input", num(4)); }), "ArgumentError 2004");
  ScriptObject* bytes = make(ShaderJobObject::kByteArrayClass);
  set(input, "input", bytes->toAtom());
  // The property gives back the very object that was set, not a copy of its data.
  EXPECT_EQ(get(input, "input"), bytes->toAtom());
  DoubleVectorObject* floats = numbers({1});
  set(input, "input", floats->toAtom());
  EXPECT_EQ(get(input, "input"), floats->toAtom());
}

}  // namespace
}  // namespace display_api_test
